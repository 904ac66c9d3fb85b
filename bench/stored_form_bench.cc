// Reading a compiled expression back from its pickled state, against compiling its text
// anew, in the core alone (without the interpreter's share of pickle.loads and of the
// constructor call, which bench_suite.py's "pickle" rows include). Both sides run in
// alternating rounds; the best round of each is kept, so load from other processes
// touches both alike. Prints the two times and their ratio (below 1: reading is faster).
//
// Build and run from the repository root, after `bash scripts/test` has built the core:
//   B=build/py3.12; g++ -std=gnu++23 -O2 -Isrc/core bench/stored_form_bench.cc -o /tmp/stored_form_bench \
//     -Wl,--start-group $(for l in persist analysis eval params language fields codec number types support; \
//     do echo $B/libvorelm_$l.a; done) -Wl,--end-group $(pkg-config --libs yaml-0.1) -lquadmath
//   /tmp/stored_form_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/compile.h"
#include "params/protocol_registration.h"
#include "persist/stored_forms.h"

namespace {

using namespace vorelm;

// The metric of bench_suite.py: about 20 nodes, 11 operators over 12 leaves.
constexpr std::string_view kMetric =
    "(@pool.dex_spot * 2 + alice.all.pnl / 3 - @pool.liquidity * 0.001) * 0.5"
    " + (alice.all.pnl - @pool.dex_spot) / (1 + @pool.liquidity) - 1.25";

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "stored_form_bench: %s failed\n", what);
  std::exit(1);
}

SealedParameters parameters() {
  Parameters built(UtcInstant{1704067200, 0});
  const std::vector<std::string> tokens = {"ETH", "USDC"};
  const std::vector<std::string> agents = {"alice", "bob"};
  const std::string_view pair[] = {"ETH", "USDC"};
  require(built.add_common(tokens).has_value(), "add_common");
  require(built.add_agents(agents).has_value(), "add_agents");
  require(add_builtin_protocol(built, BuiltinProtocol::UniswapV2, "pool", pair).has_value(), "add pool");
  return SealedParameters::seal(std::move(built));
}

// Microseconds per call, best of `rounds` runs of `calls` calls.
template <class Call>
double best_microseconds(Call call, int calls, int rounds = 3) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) call();
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    best = std::min(best, spent.count() / calls);
  }
  return best;
}

}  // namespace

int main() {
  const SealedParameters sealed = parameters();
  const auto compiled = compile_expression(kMetric, sealed);
  require(compiled.has_value(), "compile");
  const auto state = persist::encode_expression_state(&*compiled);
  require(state.has_value(), "encode");
  const auto read = persist::decode_expression_state(*state);
  require(read.has_value() && read->has_value() && (*read)->tree == compiled->tree, "decode");

  double reading = 1e300;
  double compiling = 1e300;
  for (int round = 0; round < 40; ++round) {
    reading = std::min(reading, best_microseconds([&] { require(persist::decode_expression_state(*state).has_value(), "decode"); }, 2000));
    compiling = std::min(compiling, best_microseconds([&] { require(compile_expression(kMetric, sealed).has_value(), "compile"); }, 2000));
  }
  std::printf("read the %zu-byte state: %.2f us; compile the text: %.2f us; ratio %.3f\n", state->size(), reading,
              compiling, reading / compiling);
}
