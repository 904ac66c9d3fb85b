#include "eval/time_series.h"

#include <algorithm>
#include <utility>

namespace vorelm {

namespace {

Unexpected invalid_negative_sampling() { return fail("Invalid negative sampling"); }

Unexpected length_mismatch(size_t values, size_t times) {
  return fail("Length integrity failed, values: " + std::to_string(values) +
              ", timestamps: " + std::to_string(times));
}

Unexpected not_increasing() { return fail("Timestamps should be in increasing order"); }

Unexpected cheating_sampling(const std::optional<SignedDuration>& declared,
                             const std::optional<SignedDuration>& computed) {
  return fail("Cheating sampling in timeseries; described as " + debug_optional_duration(declared) +
              " but computed as " + debug_optional_duration(computed));
}

Unexpected period_out_of_range() { return fail("Resampling grid leaves the representable time range"); }

bool strictly_positive(const SignedDuration& d) { return d.total_nanos() > 0; }

__int128 nanos_between(UtcInstant from, UtcInstant to) { return to.total_nanos() - from.total_nanos(); }

// Whole seconds from `from` to `to`, truncated toward zero.
int64_t whole_seconds_between(UtcInstant from, UtcInstant to) {
  return static_cast<int64_t>(nanos_between(from, to) / kNanosPerSecond);
}

}  // namespace

std::string debug_optional_duration(const std::optional<SignedDuration>& duration) {
  if (!duration) return "None";
  return "Some(SignedDuration { seconds: " + std::to_string(duration->seconds) +
         ", nanos: " + std::to_string(duration->nanos) + " })";
}

std::vector<UtcInstant> TimeSeries::release_times() && {
  values_.clear();
  sampling_.reset();
  return std::move(times_);
}

Result<TimeSeries> make_series(std::vector<UtcInstant> times, std::vector<double> values,
                               std::optional<SignedDuration> sampling) {
  if (sampling && !strictly_positive(*sampling)) return invalid_negative_sampling();
  if (times.size() != values.size()) return length_mismatch(values.size(), times.size());
  for (size_t i = 1; i < times.size(); ++i)
    if (!(times[i - 1] < times[i])) return not_increasing();
  if (sampling && times.size() >= 2) {
    const __int128 first_gap = nanos_between(times[0], times[1]);
    bool regular = true;
    for (size_t i = 2; i < times.size() && regular; ++i) regular = nanos_between(times[i - 1], times[i]) == first_gap;
    // An irregular series has no computed sampling; a gap too long for a duration
    // cannot equal the declared one either.
    std::optional<SignedDuration> computed;
    if (regular) computed = SignedDuration::from_total_nanos(first_gap);
    if (computed != sampling) return cheating_sampling(sampling, computed);
  }
  TimeSeries series;
  series.sampling_ = sampling;
  series.times_ = std::move(times);
  series.values_ = std::move(values);
  return series;
}

namespace {

class ViewPoints final : public PointReader {
 public:
  explicit ViewPoints(const SeriesView& series) : series_(series) {}
  size_t size() const override { return series_.size(); }
  UtcInstant time(size_t i) const override { return series_.times[i]; }
  double value(size_t i) const override { return series_.values[i]; }

 private:
  const SeriesView& series_;
};

// The last point at or before `u`, searching forward from `i` (whose instant is at or
// before `u`): galloping, so that a grid step over many points costs their logarithm.
size_t last_point_at_or_before(const PointReader& points, size_t i, UtcInstant u) {
  const size_t n = points.size();
  size_t low = i, high = i + 1, step = 1;
  while (high < n && points.time(high) <= u) {
    low = high;
    step *= 2;
    high = low + step;
  }
  high = std::min(high, n);  // points.time(high) > u, or high == n
  while (high - low > 1) {
    const size_t middle = low + (high - low) / 2;
    if (points.time(middle) <= u) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

Result<TimeSeries> resample(const SeriesView& series, SignedDuration period) {
  if (!strictly_positive(period)) return invalid_negative_sampling();
  if (series.times.size() != series.values.size())
    return length_mismatch(series.values.size(), series.times.size());
  return resample(ViewPoints(series), period);
}

Result<TimeSeries> resample(const PointReader& points, SignedDuration period) {
  if (!strictly_positive(period)) return invalid_negative_sampling();
  const size_t n = points.size();
  if (n == 0) return make_series({}, {}, period);

  const UtcInstant t0 = points.time(0);
  const __int128 step = period.total_nanos();
  // The grid counts whole periods in the span. Counting in nanoseconds gives the same
  // count as counting whole milliseconds for every period that is a whole number of
  // milliseconds, and for a finer period it neither divides by zero nor places a grid
  // instant past the last input point.
  const __int128 span = nanos_between(t0, points.time(n - 1));
  if (span < 0) return not_increasing();
  const size_t count = static_cast<size_t>(span / step) + 1;

  std::vector<UtcInstant> times;
  std::vector<double> values;
  times.reserve(count);
  values.reserve(count);
  size_t i = 0;  // the last input point at or before the grid instant
  for (size_t k = 0; k < count; ++k) {
    auto u = UtcInstant::from_total_nanos(t0.total_nanos() + step * static_cast<__int128>(k));
    if (!u) return period_out_of_range();
    i = last_point_at_or_before(points, i, *u);
    const UtcInstant tb = points.time(i);
    double value;
    if (tb == *u || i + 1 >= n) {
      value = points.value(i);
    } else {
      const UtcInstant ta = points.time(i + 1);
      const double vb = points.value(i), va = points.value(i + 1);
      const int64_t s1 = whole_seconds_between(tb, *u);
      const int64_t s2 = whole_seconds_between(tb, ta);
      // Neighbours less than a second apart have s1 = s2 = 0: the grid instant then
      // takes the earlier value instead of the 0/0 of the formula.
      const double fraction = s2 == 0 ? 0.0 : static_cast<double>(s1) / static_cast<double>(s2);
      value = vb + (va - vb) * fraction;
    }
    times.push_back(*u);
    values.push_back(value);
  }
  return make_series(std::move(times), std::move(values), period);
}

Result<SeriesView> slice_view(const SeriesView& series, UtcInstant begin, UtcInstant end) {
  if (series.sampling && !strictly_positive(*series.sampling)) return invalid_negative_sampling();
  if (series.times.size() != series.values.size())
    return length_mismatch(series.values.size(), series.times.size());
  SeriesView slice{series.sampling, {}, {}};
  if (end < begin) return slice;
  const auto first = std::lower_bound(series.times.begin(), series.times.end(), begin);
  const auto last = std::upper_bound(first, series.times.end(), end);
  const size_t offset = static_cast<size_t>(first - series.times.begin());
  const size_t length = static_cast<size_t>(last - first);
  slice.times = series.times.subspan(offset, length);
  slice.values = series.values.subspan(offset, length);
  return slice;
}

Result<TimeSeries> slice_series(const TimeSeries& series, UtcInstant begin, UtcInstant end) {
  const SeriesView slice = VORELM_TRY(slice_view(series.view(), begin, end));
  return make_series(std::vector<UtcInstant>(slice.times.begin(), slice.times.end()),
                     std::vector<double>(slice.values.begin(), slice.values.end()), slice.sampling);
}

}  // namespace vorelm
