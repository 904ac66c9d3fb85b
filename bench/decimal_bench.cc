// Micro-benchmark of the 96-bit Decimal against Boost.Multiprecision's cpp_dec_float_50,
// measured in the same run. Prints nanoseconds per operation for both and the speed-up
// ratio (baseline time / Decimal time). Build and run: bench/run_decimal_bench.sh
#include <boost/multiprecision/cpp_dec_float.hpp>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "number/decimal.h"

namespace {

using vorelm::Decimal;
using Baseline = boost::multiprecision::cpp_dec_float_50;

constexpr size_t kValues = 1024;

// CPU time of this thread in nanoseconds: time spent preempted on a shared machine
// does not count.
double cpu_ns() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// Nanoseconds per call of body(i) over the value set, for one round of about 5 ms.
template <class Body>
double round_ns(Body& body) {
  size_t calls = 0;
  double start = cpu_ns(), now;
  do {
    for (size_t i = 0; i < kValues; ++i) body(i);
    calls += kValues;
    now = cpu_ns();
  } while (now - start < 5e6);
  return (now - start) / double(calls);
}

volatile uint64_t g_sink;

// The machine is shared: alternate rounds of the two sides and keep each side's fastest
// round, so that a burst of foreign load does not land on one side only.
template <class Ours, class Base>
void report(const char* name, Ours ours, Base base) {
  double best_ours = 1e300, best_base = 1e300;
  for (int round = 0; round < 20; ++round) {
    best_ours = std::min(best_ours, round_ns(ours));
    best_base = std::min(best_base, round_ns(base));
  }
  std::printf("%-20s %10.1f ns %12.1f ns %9.1fx\n", name, best_ours, best_base,
              best_base / best_ours);
}

}  // namespace

int main() {
  // Prices and amounts as a simulation produces them: up to 12 significant digits, up to
  // 8 of them fractional, mixed signs. Their products are exact; "multiply (rounding)"
  // uses 25-digit operands whose products must be rounded to fit 96 bits.
  std::mt19937_64 rng(42);
  std::vector<std::string> texts;
  for (size_t i = 0; i < kValues; ++i) {
    uint64_t m = rng() % 1000000000000ull + 1;
    unsigned s = unsigned(rng() % 9);
    std::string t = std::to_string(m);
    if (s > 0) {
      if (t.size() <= s) t.insert(0, s + 1 - t.size(), '0');
      t.insert(t.size() - s, ".");
    }
    if (rng() % 3 == 0) t.insert(0, "-");
    texts.push_back(t);
  }
  std::vector<Decimal> a, b;
  std::vector<Baseline> ba, bb;
  std::vector<double> doubles;
  std::vector<Decimal> wide_a, wide_b;
  std::vector<Baseline> wide_ba, wide_bb;
  for (size_t i = 0; i < kValues; ++i) {
    std::string x = "1" + std::to_string(rng() % 1000000000000ull) + "." +
                    std::to_string(rng() % 1000000000000ull);
    std::string y = std::to_string(rng() % 1000000000ull + 1) + "." +
                    std::to_string(rng() % 1000000000000000ull);
    wide_a.push_back(*Decimal::from_text(x));
    wide_b.push_back(*Decimal::from_text(y));
    wide_ba.emplace_back(x);
    wide_bb.emplace_back(y);
  }
  for (size_t i = 0; i < kValues; ++i) {
    a.push_back(*Decimal::from_text(texts[i]));
    b.push_back(*Decimal::from_text(texts[(i * 7 + 3) % kValues]));
    ba.emplace_back(texts[i]);
    bb.emplace_back(texts[(i * 7 + 3) % kValues]);
    doubles.push_back(a.back().to_double());
  }

  std::printf("%-20s %13s %15s %10s\n", "operation", "Decimal", "cpp_dec_float_50", "speed-up");

  report(
      "add", [&](size_t i) { g_sink = a[i].checked_add(b[i])->low_word(); },
      [&](size_t i) { g_sink = uint64_t(Baseline(ba[i] + bb[i]).backend().order()); });
  report(
      "multiply", [&](size_t i) { g_sink = a[i].checked_mul(b[i])->low_word(); },
      [&](size_t i) { g_sink = uint64_t(Baseline(ba[i] * bb[i]).backend().order()); });
  report(
      "multiply (rounding)",
      [&](size_t i) { g_sink = wide_a[i].checked_mul(wide_b[i])->low_word(); },
      [&](size_t i) { g_sink = uint64_t(Baseline(wide_ba[i] * wide_bb[i]).backend().order()); });
  report(
      "divide", [&](size_t i) { g_sink = a[i].checked_div(b[i])->low_word(); },
      [&](size_t i) { g_sink = uint64_t(Baseline(ba[i] / bb[i]).backend().order()); });
  report(
      "compare", [&](size_t i) { g_sink = (a[i] < b[i]); },
      [&](size_t i) { g_sink = (ba[i] < bb[i]); });
  report(
      "to text", [&](size_t i) { g_sink = a[i].to_string().size(); },
      [&](size_t i) { g_sink = ba[i].str(0, std::ios_base::fixed).size(); });
  report(
      "from text", [&](size_t i) { g_sink = Decimal::from_text(texts[i])->low_word(); },
      [&](size_t i) { g_sink = uint64_t(Baseline(texts[i]).backend().order()); });
  report(
      "to double", [&](size_t i) { g_sink = uint64_t(a[i].to_double()); },
      [&](size_t i) { g_sink = uint64_t(ba[i].convert_to<double>()); });
  report(
      "from double", [&](size_t i) { g_sink = Decimal::from_double(doubles[i])->low_word(); },
      [&](size_t i) { g_sink = uint64_t(Baseline(doubles[i]).backend().order()); });
  return 0;
}
