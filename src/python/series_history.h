// The bounded history of a Series: how much to keep (the `history` argument), and the
// check that an evaluation reads no point a series has dropped. Reading a shorter window
// than the text asks for would give a plausible wrong result, so such a read fails with
// MissingDataError instead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "eval/evaluation_context.h"
#include "eval/field_reach.h"
#include "py_ref.h"
#include "series.h"
#include "support/error.h"
#include "support/time.h"
#include "table_input.h"

namespace vorelm {

struct FieldKeyTable;
class SealedParameters;

// The seconds of history a Series keeps before its last point; nullopt keeps every point.
//   None: every point
//   a datetime.timedelta: that long (a fraction of a second counts as a whole one)
//   an Expression or Condition, or an iterable of them: the longest look-back of `key`
//     among them, for `parameters` (both required then); every point when one of them
//     reads it without bound.
Result<std::optional<uint32_t>> to_history(PyObject* history, PyObject* key, PyObject* parameters);

// The checks of eval, which reads the points of a window (both ends inclusive) or the
// whole series (no window).
Result<void> check_window_read(const DroppedHistory& dropped, const std::optional<SeriesWindow>& window,
                               std::string_view key);

// The check of a replay, before it reads anything: for every field read from a Series
// that dropped points, the earliest read at any instant (the value in force at the
// instant, and each window's start) must find its points kept.
Result<void> check_replay_history(const TimeseriesInput& input, const FieldKeyTable& keys, const SealedParameters& sealed,
                                  std::span<const UtcInstant> instants,
                                  std::span<const std::optional<UtcInstant>> last_update_times);

}  // namespace vorelm
