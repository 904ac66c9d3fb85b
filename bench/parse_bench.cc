// Parser throughput, printed as ratios measured in the same run (absolute times drift on
// shared machines):
//   - scaling: time per byte of a text 8 times larger divided by time per byte of the
//     base text (about 1 when parsing is linear; both sizes are chosen past the processor
//     caches, since the trees of the larger texts do not fit them);
//   - cost against a baseline: parse time divided by the time of one plain pass over the
//     same bytes that classifies every character (a lower bound for any parser).
//
// Build and run from the repository root (not part of the test command):
//   g++ -std=gnu++23 -O2 -Isrc/core bench/parse_bench.cc src/core/language/*.cc \
//     src/core/number/*.cc src/core/support/error.cc src/core/types/*.cc \
//     src/core/fields/field.cc src/core/fields/simulation_field.cc -lquadmath -o /tmp/parse_bench
//   /tmp/parse_bench
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "language/parser.h"

namespace {

using Clock = std::chrono::steady_clock;

// Best of several runs, in nanoseconds.
double best_time(const std::function<void()>& run, int repetitions = 7) {
  double best = 1e300;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = Clock::now();
    run();
    const double elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (elapsed < best) best = elapsed;
  }
  return best;
}

volatile std::size_t sink = 0;

// The baseline: one pass that classifies every byte.
void scan(const std::string& text) {
  std::size_t words = 0;
  bool in_word = false;
  for (char c : text) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    words += word && !in_word;
    in_word = word;
  }
  sink = sink + words;
}

std::string repeat(const std::string& piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// A wide expression: one call with `n` realistic arguments.
std::string wide_expression(std::size_t n) {
  return "f(" + repeat("mean of @pool.dex_spot:{WETH, fee=\"3000\"} between t=t-days(7) and t * 2 + x ^ 1.5, ", n) +
         "1)";
}

// A condition whose comparisons sit under `depth` levels of parentheses.
std::string nested_condition(std::size_t depth) {
  return repeat("(", depth) + "(a + b) * c >= d" + repeat(" AND e < 1)", depth);
}

struct Case {
  const char* name;
  std::function<std::string(std::size_t)> make;
  bool condition;
  std::size_t base;
};

}  // namespace

int main() {
  const Case cases[] = {
      {"wide expression", wide_expression, false, 2000},
      {"nested parenthesised condition", nested_condition, true, 20},
      {"flat call of plain identifiers", [](std::size_t n) { return "g(" + repeat("x, ", n) + "1)"; }, false, 10000},
  };
  std::printf("%-34s %18s %22s\n", "text", "scaling (8x text)", "parse / byte scan");
  for (const Case& c : cases) {
    double per_byte[2];
    double versus_scan = 0;
    for (int k = 0; k < 2; ++k) {
      const std::string text = c.make(k == 0 ? c.base : 8 * c.base);
      const double parse = best_time([&] {
        const bool ok = c.condition ? bool(vorelm::parse_condition(text)) : bool(vorelm::parse_expression(text));
        if (!ok) std::fprintf(stderr, "%s did not parse\n", c.name);
      });
      const double baseline = best_time([&] { scan(text); });
      per_byte[k] = parse / double(text.size());
      if (k == 1) versus_scan = parse / baseline;
    }
    std::printf("%-34s %18.2f %22.1f\n", c.name, per_byte[1] / per_byte[0], versus_scan);
  }
  return 0;
}
