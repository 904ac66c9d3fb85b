// A recorded series read in place: the caller's times (whole seconds since
// 1970-01-01T00:00:00Z, as uint32) and int64 values at a fixed number of decimals.
//
// Whoever makes a RecordedSeriesView has already checked what decoding would check:
// both spans have the same length and the times strictly increase. Every function here
// relies on it, so a read costs what it touches (a binary search, then the points it
// needs) instead of a pass over the whole history. The view borrows memory it does not
// own: it is valid only while its maker keeps that memory alive and unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "eval/time_series.h"
#include "number/number.h"
#include "support/error.h"
#include "support/time.h"

namespace vorelm {

struct RecordedSeriesView {
  std::span<const uint32_t> times;
  std::span<const int64_t> values;
  uint32_t decimals = 0;

  size_t size() const { return times.size(); }
  bool empty() const { return times.empty(); }
};

// A half-open range [begin, end) of point indices.
struct PointRange {
  size_t begin = 0;
  size_t end = 0;

  size_t size() const { return end - begin; }
};

// The instant of a recorded time.
inline UtcInstant recorded_instant(uint32_t seconds) { return UtcInstant{static_cast<int64_t>(seconds), 0}; }

// Whether `times` strictly increase: what a view requires of them. One branch-free
// pass, so that it vectorises.
bool times_strictly_increase(std::span<const uint32_t> times);

// The points with begin <= t <= end (both ends inclusive); empty when end < begin.
PointRange points_between(const RecordedSeriesView& series, UtcInstant begin, UtcInstant end);

// The series as it had been recorded at `instant`: its points at or before it.
RecordedSeriesView recorded_as_of(const RecordedSeriesView& series, UtcInstant instant);

// The last value at the series' decimals, exactly; NaN when the decimals exceed what a
// Decimal can hold. The series must not be empty.
Number last_recorded_value(const RecordedSeriesView& series);

// The values of the points with begin <= t <= end, as doubles.
std::vector<double> recorded_values_between(const RecordedSeriesView& series, UtcInstant begin, UtcInstant end);

// The points of `range` as a TimeSeries without a sampling, or all points without one.
Result<TimeSeries> recorded_to_series(const RecordedSeriesView& series, std::optional<PointRange> range = std::nullopt);

// The whole series resampled onto the grid of `period` (see resample()), converting only
// the points next to grid instants.
Result<TimeSeries> resample_recorded(const RecordedSeriesView& series, SignedDuration period);

}  // namespace vorelm
