// Plain series functions over windows of a recorded series, as columns (see
// column_evaluator.h): each instant's window found by moving pointers, sums and means
// added side by side, min and max by monotonic queues, or slid on request.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "eval/as_of_data_source.h"
#include "eval/column_evaluator.h"
#include "eval/metric_functions.h"
#include "language/syntax_tree.h"
#include "support/time.h"

namespace vorelm {

// The context's times set to instant i, as the per-instant evaluator sets them.
inline void move_context(const ColumnSetting& setting, size_t i) {
  setting.context.current_time = setting.times.instants[i];
  setting.context.last_update_time = setting.times.last_update_at(i);
}

// The aggregation of `function` over `window` of the entry's points, whose times and
// values are `times` and `values` (the entry's own, or mapped).
std::unique_ptr<NumberColumn> aggregation_column(const RecordedEntry& entry, std::span<const uint32_t> times,
                                                 std::span<const double> values, const SeriesFunction& function,
                                                 const Window& window, const ColumnSetting& setting);
std::unique_ptr<NumberColumn> aggregation_column(const RecordedEntry& entry, std::span<const UtcInstant> times,
                                                 std::span<const double> values, const SeriesFunction& function,
                                                 const Window& window, const ColumnSetting& setting);

}  // namespace vorelm
