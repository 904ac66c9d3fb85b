// How far back in one field's series an evaluation reads: the reads a tree makes of the
// field (and those of the custom functions it calls), summarised. A recording that keeps
// a bounded history checks an evaluation against it, and callers learn from it how much
// history to keep.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "eval/evaluation_context.h"
#include "language/syntax_tree.h"
#include "support/error.h"
#include "support/time.h"

namespace vorelm {

struct FieldReach {
  bool current = false;           // its value as of the current time
  bool whole = false;             // the whole series: a daily function resamples all of it
  std::vector<BoundExpr> starts;  // the start of each distinct window it is aggregated over

  void add_window_start(const BoundExpr& start);

  // The longest look-back before the current time, in seconds (0 for reads at the current
  // time); nullopt when no fixed duration bounds the reads: the whole series, or a window
  // from the last update or from an exact time, which recede without limit.
  std::optional<int64_t> lookback_seconds() const;
  bool unbounded() const { return !lookback_seconds().has_value(); }

  // The earliest instant the windows read at `context`'s times; nullopt when there is no
  // window (reads at the current time only).
  Result<std::optional<UtcInstant>> earliest_window_start(const EvaluationContext& context) const;
};

}  // namespace vorelm
