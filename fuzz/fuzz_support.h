// Shared pieces of the fuzz targets: sealed parameters with one protocol of every
// common kind, a data source that answers every field, and the evaluation of a tree.
//
// Every reader must answer bad input with an error value. An InternalFailure escaping
// from a reader or from evaluating what a reader returned is a finding too, so nothing
// here catches it: libFuzzer reports the uncaught exception as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/custom_function_registration.h"
#include "eval/evaluation_context.h"
#include "eval/evaluator.h"
#include "eval/time_series.h"
#include "params/parameters.h"
#include "params/protocol_registration.h"
#include "params/sealed_parameters.h"
#include "support/time.h"

namespace vorelm::fuzzing {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Splits the input at NUL bytes: the first piece is the main text, the others are extra
// arguments (parameter texts of a protocol description).
inline std::vector<std::string> split_at_nul(std::string_view text) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == '\0')
      pieces.emplace_back();
    else
      pieces.back().push_back(c);
  }
  return pieces;
}

// The fixture itself is broken: say why and stop, there is nothing to fuzz.
inline void require(const Result<void>& step) {
  if (step) return;
  std::fprintf(stderr, "fuzz fixture: %s\n", step.error().full_text().c_str());
  std::abort();
}

inline UtcInstant start_date() { return *from_civil(CivilDateTime{2024, 1, 1, 0, 0, 0, 0}); }

// Agents alice and bob with variables, tokens ETH/USDC/DAI, a constant-product pool
// "pool", a lending market, and two custom functions (one calling the other).
inline Parameters build_parameters() {
  Parameters parameters(start_date());
  const std::vector<std::string> agents = {"alice", "bob"};
  const std::vector<std::string> tokens = {"ETH", "USDC", "DAI"};
  const std::vector<std::string> variables = {"score", "debt"};
  const std::string_view pair[] = {"ETH", "USDC"};
  require(parameters.add_agents(agents));
  require(parameters.add_common(tokens));
  require(parameters.add_agent_variables("alice", variables));
  require(add_builtin_protocol(parameters, BuiltinProtocol::UniswapV2, "pool", pair));
  require(add_builtin_protocol(parameters, BuiltinProtocol::AaveV3, "aave_v3", pair));
  require(add_custom_function(parameters, "function half(x) { return x / 2 }"));
  require(add_custom_function(parameters, "function mix(a, b) { h = half(a); return h * b + 1 }"));
  return parameters;
}

inline const SealedParameters& sealed_parameters() {
  static const SealedParameters sealed = SealedParameters::seal(build_parameters());
  return sealed;
}

// Answers every key: an instant value derived from the key's length, and a short series
// of four daily points inside the window (or around the current time without one).
class AnyDataSource final : public EvaluationDataSource {
 public:
  explicit AnyDataSource(UtcInstant now) : now_(now) {}

  Result<Number> instant_value(const FieldRef& field) override {
    return Number::normal(Decimal::from_int64(static_cast<int64_t>(field.key.size()) - 7));
  }

  Result<TimeSeries> series_value(const FieldRef& field, const std::optional<SeriesWindow>& window) override {
    UtcInstant first = window ? window->begin : now_;
    std::vector<UtcInstant> times;
    std::vector<double> values;
    for (int i = 0; i < 4; ++i) {
      std::optional<UtcInstant> t = checked_add(first, SignedDuration::from_seconds(86400 * i));
      if (!t || (window && *t > window->end)) break;
      times.push_back(*t);
      values.push_back(static_cast<double>(field.key.size()) * 0.5 - i);
    }
    return make_series(std::move(times), std::move(values), std::nullopt);
  }

 private:
  UtcInstant now_;
};

// Evaluates a checked tree (from the compiler or from a stored form) twice: once with a
// last-update time and once without. Errors are fine; crashes are not.
template <class Tree, class Evaluate>
void evaluate_twice(const Tree& tree, Evaluate evaluate) {
  const SealedParameters& sealed = sealed_parameters();
  const UtcInstant now = *from_civil(CivilDateTime{2024, 3, 1, 12, 0, 0, 0});
  for (bool with_last_update : {true, false}) {
    AnyDataSource source(now);
    EvaluationContext context{source, sealed, sealed.parameters().start_date(), now, std::nullopt};
    if (with_last_update) context.last_update_time = *from_civil(CivilDateTime{2024, 2, 28, 0, 0, 0, 0});
    LocalVariables locals;
    (void)evaluate(tree, context, locals);
  }
}

}  // namespace vorelm::fuzzing
