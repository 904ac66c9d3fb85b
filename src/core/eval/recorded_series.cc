#include "eval/recorded_series.h"

#include <algorithm>

#include "number/decimal.h"

namespace vorelm {

namespace {

uint64_t magnitude_of(int64_t value) {
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

double value_as_double(int64_t value, uint32_t decimals) {
  return Decimal::scaled_to_double(magnitude_of(value), value < 0, decimals);
}

// The number of leading points of times[0, end) whose instant is before `limit` (at or
// before it, with `inclusive`). Windows mostly end at the latest points, so the search
// gallops back from `end`: a read costs the logarithm of the window's length, not of the
// recording's, and touches only the recent memory the window reads anyway.
size_t count_before(std::span<const uint32_t> times, size_t end, UtcInstant limit, bool inclusive) {
  auto before = [&](uint32_t t) {
    const UtcInstant instant = recorded_instant(t);
    return inclusive ? instant <= limit : instant < limit;
  };
  if (end == 0 || before(times[end - 1])) return end;
  size_t high = end - 1;  // times[high] is not before the limit
  size_t low = 0;         // every point below `low` is
  for (size_t step = 1; step <= high; step *= 2) {
    if (before(times[high - step])) {
      low = high - step + 1;
      break;
    }
    high -= step;
  }
  auto it = std::partition_point(times.begin() + static_cast<ptrdiff_t>(low),
                                 times.begin() + static_cast<ptrdiff_t>(high), before);
  return static_cast<size_t>(it - times.begin());
}

// Resampling asks for points next to its grid instants only.
class RecordedPoints final : public PointReader {
 public:
  explicit RecordedPoints(const RecordedSeriesView& series) : series_(series) {}
  size_t size() const override { return series_.size(); }
  UtcInstant time(size_t i) const override { return recorded_instant(series_.times[i]); }
  double value(size_t i) const override { return value_as_double(series_.values[i], series_.decimals); }

 private:
  const RecordedSeriesView& series_;
};

}  // namespace

bool times_strictly_increase(std::span<const uint32_t> times) {
  unsigned char decreasing = 0;
  for (size_t i = 1; i < times.size(); ++i) decreasing |= times[i] <= times[i - 1];
  return decreasing == 0;
}

PointRange points_between(const RecordedSeriesView& series, UtcInstant begin, UtcInstant end) {
  if (end < begin) {
    const size_t first = count_before(series.times, series.size(), begin, false);
    return PointRange{first, first};
  }
  const size_t last = count_before(series.times, series.size(), end, true);
  return PointRange{count_before(series.times, last, begin, false), last};
}

RecordedSeriesView recorded_as_of(const RecordedSeriesView& series, UtcInstant instant) {
  const size_t count = count_before(series.times, series.size(), instant, true);
  return RecordedSeriesView{series.times.first(count), series.values.first(count), series.decimals};
}

Number last_recorded_value(const RecordedSeriesView& series) {
  if (series.empty()) internal_failure("the last value of an empty recorded series was read");
  return Number::from_optional(Decimal::from_int64_scaled(series.values.back(), series.decimals));
}

std::vector<double> recorded_values_between(const RecordedSeriesView& series, UtcInstant begin, UtcInstant end) {
  const PointRange range = points_between(series, begin, end);
  std::vector<double> values(range.size());
  Decimal::scaled_to_doubles(series.values.data() + range.begin, values.size(), series.decimals, values.data());
  return values;
}

Result<TimeSeries> recorded_to_series(const RecordedSeriesView& series, std::optional<PointRange> range) {
  const PointRange points = range.value_or(PointRange{0, series.size()});
  std::vector<UtcInstant> instants(points.size());
  std::vector<double> values(points.size());
  for (size_t i = 0; i < points.size(); ++i) instants[i] = recorded_instant(series.times[points.begin + i]);
  Decimal::scaled_to_doubles(series.values.data() + points.begin, values.size(), series.decimals, values.data());
  return make_series(std::move(instants), std::move(values), std::nullopt);
}

Result<TimeSeries> resample_recorded(const RecordedSeriesView& series, SignedDuration period) {
  return resample(RecordedPoints(series), period);
}

}  // namespace vorelm
