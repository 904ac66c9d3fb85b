// The time-series value that aggregations reduce: strictly increasing UTC instants,
// one double per instant (NaN marks a missing value), and an optional declared
// sampling period. A TimeSeries can only be obtained through validation, so every
// holder may rely on the invariants.
//
// Kernels and windows work on SeriesView, a borrowed (pointer + length) view, so that
// cutting a window out of a long series copies nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/time.h"

namespace vorelm {

// A borrowed window of a series. Valid only while the series it points into lives.
struct SeriesView {
  std::optional<SignedDuration> sampling;
  std::span<const UtcInstant> times;
  std::span<const double> values;

  size_t size() const { return values.size(); }
  bool empty() const { return values.empty(); }
};

class TimeSeries {
 public:
  // The empty series without a sampling (always valid).
  TimeSeries() = default;

  const std::optional<SignedDuration>& sampling() const { return sampling_; }
  std::span<const UtcInstant> times() const { return times_; }
  std::span<const double> values() const { return values_; }
  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  SeriesView view() const { return SeriesView{sampling_, times_, values_}; }

  // Hands the instants over, e.g. to rebuild a mapped series on them without a copy.
  // The series is left empty.
  std::vector<UtcInstant> release_times() &&;

 private:
  friend Result<TimeSeries> make_series(std::vector<UtcInstant> times, std::vector<double> values,
                                        std::optional<SignedDuration> sampling);
  std::optional<SignedDuration> sampling_;
  std::vector<UtcInstant> times_;
  std::vector<double> values_;
};

// Builds a series, checking in this order: a declared sampling is strictly positive;
// both vectors have the same length; the instants strictly increase; with a declared
// sampling and two points or more, every gap equals the declared sampling.
Result<TimeSeries> make_series(std::vector<UtcInstant> times, std::vector<double> values,
                               std::optional<SignedDuration> sampling);

// Random access to the points of a series whose instants strictly increase. Resampling
// reads only the points next to its grid instants, so a reader over the caller's
// arrays lets it skip converting the rest.
class PointReader {
 public:
  virtual ~PointReader() = default;
  virtual size_t size() const = 0;
  virtual UtcInstant time(size_t i) const = 0;
  virtual double value(size_t i) const = 0;
};

// Resamples onto the grid t0, t0 + period, ... anchored at the first instant (not at
// midnight) and ending at or before the last instant. A grid instant that matches an
// input instant takes its value; any other is interpolated linearly between its
// neighbours by whole seconds. The result declares `period`.
Result<TimeSeries> resample(const SeriesView& series, SignedDuration period);
Result<TimeSeries> resample(const PointReader& points, SignedDuration period);

// The points with begin <= t <= end (both ends inclusive), keeping the sampling. A
// begin after the end selects nothing. Fails when the sampling is not strictly positive.
Result<SeriesView> slice_view(const SeriesView& series, UtcInstant begin, UtcInstant end);
// As slice_view, copied into a series of its own.
Result<TimeSeries> slice_series(const TimeSeries& series, UtcInstant begin, UtcInstant end);

// Debugging form of an optional duration, as shown in the sampling mismatch message:
// "Some(SignedDuration { seconds: 86400, nanos: 0 })" or "None".
std::string debug_optional_duration(const std::optional<SignedDuration>& duration);

}  // namespace vorelm
