// Evaluation of one tree at many instants, each as of that instant (see
// as_of_data_source.h), in one call.
//
// The tree is evaluated over all instants at once where its nodes allow it (see
// column_evaluator.h), and by the ordinary evaluator at each instant otherwise, with the
// context's times set to the instant and the data source cut to it; either way the
// result at an instant is what an evaluation there gives. The replay stops at the first
// instant whose evaluation fails and reports that instant with the error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "eval/as_of_data_source.h"
#include "eval/evaluation_context.h"
#include "language/syntax_tree.h"
#include "number/number.h"
#include "support/error.h"
#include "support/time.h"

namespace vorelm {

// The times of a replay: one current time per instant, and the last-update time given
// once for every instant (one element) or once per instant.
struct ReplayTimes {
  std::span<const UtcInstant> instants;
  std::span<const std::optional<UtcInstant>> last_update_times;

  std::optional<UtcInstant> last_update_at(size_t i) const {
    return last_update_times.size() == 1 ? last_update_times[0] : last_update_times[i];
  }
};

// What an evaluation that fails because an input has no point yet gives.
enum class BeforeData : uint8_t {
  Raise,    // its error, as at any other failing instant
  Missing,  // a missing result at that instant, and the replay goes on
};

struct ReplayFailure {
  size_t index;  // the first instant whose evaluation failed
  Error error;
};

template <class T>
struct ReplayOutcome {
  std::vector<T> values;         // one per instant (a default value where missing); meaningless after a failure
  std::vector<uint8_t> missing;  // 1 where an input had no point yet (BeforeData::Missing)
  std::optional<ReplayFailure> failure;
};

// `context` is the template of every instant's context: its data source must be
// `source`; its current and last-update times are replaced at each instant.
ReplayOutcome<Number> replay_number(const NumExpr& tree, EvaluationContext& context, AsOfDataSource& source,
                                    const ReplayTimes& times, BeforeData before_data);
// As replay_number, the results written into `out` (one per instant) as doubles, NaN
// where missing; the failure, if any. Over a source with sliding sums, sums and means
// may differ from the per-instant doubles in the last bits.
std::optional<ReplayFailure> replay_float(const NumExpr& tree, EvaluationContext& context, AsOfDataSource& source,
                                          const ReplayTimes& times, BeforeData before_data, std::span<double> out);
ReplayOutcome<uint8_t> replay_condition(const BoolExpr& tree, EvaluationContext& context, AsOfDataSource& source,
                                        const ReplayTimes& times, BeforeData before_data);

}  // namespace vorelm
