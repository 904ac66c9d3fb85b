#include "eval/as_of_data_source.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorelm {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr SignedDuration kOneDay{86'400, 0};

// The first index in [from, size) whose instant is after `instant` (strictly, or at or
// after it when `inclusive` is false), searched by galloping from `from`: replays move
// forward by a few points at a time.
size_t gallop(std::span<const UtcInstant> times, size_t from, UtcInstant instant, bool inclusive) {
  auto before = [&](size_t i) { return inclusive ? times[i] <= instant : times[i] < instant; };
  size_t low = from;
  size_t step = 1;
  while (low + step < times.size() && before(low + step)) {
    low += step;
    step *= 2;
  }
  const size_t high = std::min(times.size(), low + step);
  auto first = times.begin() + static_cast<std::ptrdiff_t>(low);
  auto last = times.begin() + static_cast<std::ptrdiff_t>(high);
  return static_cast<size_t>(
      (inclusive ? std::upper_bound(first, last, instant) : std::lower_bound(first, last, instant)) - times.begin());
}

// The first index whose instant is after `instant` (inclusive) or at or after it,
// starting from the answer for an earlier query `hint`.
size_t seek(std::span<const UtcInstant> times, size_t hint, UtcInstant instant, bool inclusive) {
  hint = std::min(hint, times.size());
  auto before = [&](size_t i) { return inclusive ? times[i] <= instant : times[i] < instant; };
  if (hint < times.size() && before(hint)) return gallop(times, hint, instant, inclusive);
  if (hint > 0 && !before(hint - 1)) {
    auto end = times.begin() + static_cast<std::ptrdiff_t>(hint);
    return static_cast<size_t>(
        (inclusive ? std::upper_bound(times.begin(), end, instant) : std::lower_bound(times.begin(), end, instant)) -
        times.begin());
  }
  return hint;
}

enum class Sliding { None, Min, Max, Sum, Mean };

Sliding sliding_kind(const SeriesFunction& function, bool sliding_sums) {
  if (function.name == "min") return Sliding::Min;
  if (function.name == "max") return Sliding::Max;
  if (sliding_sums && function.name == "sum") return Sliding::Sum;
  if (sliding_sums && function.name == "mean") return Sliding::Mean;
  return Sliding::None;
}

// Neumaier's compensated addition of `x` into (sum, compensation).
void compensated_add(double& sum, double& compensation, double x) {
  const double total = sum + x;
  compensation += std::fabs(sum) >= std::fabs(x) ? (sum - total) + x : (x - total) + sum;
  sum = total;
}

TimeSeries copy_points(std::span<const UtcInstant> times, std::span<const double> values,
                       std::optional<SignedDuration> sampling) {
  Result<TimeSeries> series = make_series(std::vector<UtcInstant>(times.begin(), times.end()),
                                          std::vector<double>(values.begin(), values.end()), sampling);
  // A part of a valid series is valid.
  if (!series) internal_failure("A cut of a recorded series failed validation");
  return std::move(*series);
}

}  // namespace

Result<std::unique_ptr<RecordedViewEntry>> RecordedViewEntry::make(const RecordedSeriesView& view) {
  TimeSeries points = VORELM_TRY(recorded_to_series(view));
  return std::unique_ptr<RecordedViewEntry>(new RecordedViewEntry(view, std::move(points)));
}

Result<Number> RecordedViewEntry::exact_value(size_t i) const {
  return last_recorded_value(RecordedSeriesView{view_.times.first(i + 1), view_.values.first(i + 1), view_.decimals});
}

void AsOfDataSource::move_to(UtcInstant instant) {
  instant_ = instant;
  failed_before_data_ = false;
  ++moves_;
}

Result<size_t> AsOfDataSource::cut(const FieldRef& field, const RecordedEntry& entry) {
  auto found = std::find_if(cuts_.begin(), cuts_.end(), [&](const Cut& cut) { return cut.entry == &entry; });
  if (found == cuts_.end()) found = cuts_.insert(cuts_.end(), Cut{&entry, 0, 0});
  if (found->instant != moves_) {
    found->count = seek(entry.points().times(), found->count, instant_, true);
    found->instant = moves_;
  }
  const size_t position = found->count;
  if (position == 0) {
    failed_before_data_ = true;
    return Unexpected(entries_.no_point_error(field));
  }
  return position;
}

Result<const RecordedEntry*> AsOfDataSource::recorded_for_series(const FieldRef& field) {
  const ReplayEntry& entry = entries_.series_entry(field);
  if (entry.error) return Unexpected(*entry.error);
  if (entry.recorded == nullptr) internal_failure("A series read found a plain value");
  return entry.recorded;
}

Result<size_t> AsOfDataSource::series_cut(const FieldRef& field, const RecordedEntry& entry) {
  const size_t count = VORELM_TRY(cut(field, entry));
  VORELM_TRY(entry.check_series_cut(count));
  return count;
}

Result<const TimeSeries*> AsOfDataSource::mapped(const RecordedEntry& entry, ScalarFunction mapping) {
  if (mapping == nullptr) return &entry.points();
  const DerivedKey key{&entry, mapping};
  auto found = mapped_.find(key);
  if (found == mapped_.end()) {
    const TimeSeries& points = entry.points();
    TimeSeries series = VORELM_TRY(map_series(copy_points(points.times(), points.values(), std::nullopt), mapping));
    found = mapped_.emplace(key, std::move(series)).first;
  }
  return &found->second;
}

Result<Number> AsOfDataSource::instant_value(const FieldRef& field) {
  const ReplayEntry& entry = entries_.instant_entry(field);
  if (entry.error) return Unexpected(*entry.error);
  if (entry.plain) return *entry.plain;
  const size_t count = VORELM_TRY(cut(field, *entry.recorded));
  return entry.recorded->exact_value(count - 1);
}

Result<TimeSeries> AsOfDataSource::series_value(const FieldRef& field, const std::optional<SeriesWindow>&) {
  const RecordedEntry* entry = VORELM_TRY(recorded_for_series(field));
  const size_t count = VORELM_TRY(series_cut(field, *entry));
  const TimeSeries& points = entry->points();
  return copy_points(points.times().first(count), points.values().first(count), std::nullopt);
}

Result<std::vector<double>> AsOfDataSource::window_values(const FieldRef& field, const SeriesWindow& window) {
  return values_in_window(VORELM_TRY(series_value(field, window)), window);
}

Result<TimeSeries> AsOfDataSource::resampled_series(const FieldRef& field, SignedDuration period) {
  const TimeSeries series = VORELM_TRY(series_value(field, std::nullopt));
  return resample(series.view(), period);
}

Result<double> AsOfDataSource::reduce_window(const FieldRef& field, ScalarFunction mapping, const SeriesWindow& window,
                                             const SeriesFunction& function, const void* site) {
  const RecordedEntry* entry = VORELM_TRY(recorded_for_series(field));
  const size_t count = VORELM_TRY(series_cut(field, *entry));
  const TimeSeries* series = VORELM_TRY(mapped(*entry, mapping));
  const std::span<const UtcInstant> times = series->times().first(count);
  const std::span<const double> values = series->values().first(count);

  SlidingWindow& state = windows_[site];
  const bool same_series = state.started && state.entry == entry && state.mapping == mapping;
  const size_t begin = seek(times, same_series ? state.begin : 0, window.begin, false);
  const size_t end = std::max(begin, seek(times, same_series ? state.end : 0, window.end, true));

  if (!same_series) {
    state = SlidingWindow();
    state.entry = entry;
    state.mapping = mapping;
    state.started = true;
    state.begin = state.end = begin;
  }
  if (sliding_kind(function, sliding_sums_) == Sliding::None) {
    state.begin = begin;
    state.end = end;
    return function.values_kernel(values.subspan(begin, end - begin));
  }
  return slide(state, values, begin, end, function);
}

// Moves the window of `state` to the points [begin, end). A window that moves back is
// rebuilt from its points; one that moves forward drops and adds only the points that
// leave and enter it.
Result<double> AsOfDataSource::slide(SlidingWindow& state, std::span<const double> values, size_t begin, size_t end,
                                     const SeriesFunction& function) {
  const Sliding kind = sliding_kind(function, sliding_sums_);
  // A compensated sum is rebuilt once every point it held has left, so that rounding
  // cannot gather over a whole run.
  const bool rebuild = begin < state.begin || end < state.end ||
                       ((kind == Sliding::Sum || kind == Sliding::Mean) && begin >= state.rebuilt_until);
  if (rebuild) {
    state.extremes.clear();
    state.sum = state.compensation = 0.0;
    state.nans = 0;
    state.begin = state.end = begin;
    state.rebuilt_until = end;
  }
  if (kind == Sliding::Min || kind == Sliding::Max) {
    // Equal values stay queued, so the front is the earliest extreme: the one (of +0
    // and -0) that the kernel's scan in index order keeps.
    auto beaten = [&](double queued, double x) { return kind == Sliding::Min ? queued > x : queued < x; };
    for (size_t i = state.end; i < end; ++i) {
      const double x = values[i];
      if (std::isnan(x)) continue;
      while (!state.extremes.empty() && beaten(values[state.extremes.back()], x)) state.extremes.pop_back();
      state.extremes.push_back(i);
    }
    while (!state.extremes.empty() && state.extremes.front() < begin) state.extremes.pop_front();
    state.begin = begin;
    state.end = end;
    return state.extremes.empty() ? kNaN : values[state.extremes.front()];
  }
  for (size_t i = state.begin; i < std::min(begin, state.end); ++i) {
    if (std::isnan(values[i])) --state.nans;
    else compensated_add(state.sum, state.compensation, -values[i]);
  }
  for (size_t i = std::max(state.end, begin); i < end; ++i) {
    if (std::isnan(values[i])) ++state.nans;
    else compensated_add(state.sum, state.compensation, values[i]);
  }
  state.begin = begin;
  state.end = end;
  const size_t size = end - begin;
  if (kind == Sliding::Sum) {
    if (size == 0) return -0.0;
    return state.nans > 0 ? kNaN : state.sum + state.compensation;
  }
  if (size == 0 || state.nans > 0) return kNaN;
  return (state.sum + state.compensation) / static_cast<double>(size);
}

// Resampling a cut series gives the grid points of the whole resampled series up to
// the cut's last point, with the same values: each is interpolated from its neighbours,
// which lie inside the cut. So the whole series is resampled once per call.
Result<SeriesView> AsOfDataSource::daily_series(const FieldRef& field, ScalarFunction mapping) {
  const RecordedEntry* entry = VORELM_TRY(recorded_for_series(field));
  const size_t count = VORELM_TRY(series_cut(field, *entry));
  const DerivedKey key{entry, mapping};
  auto found = daily_.find(key);
  if (found == daily_.end()) {
    const TimeSeries* series = VORELM_TRY(mapped(*entry, mapping));
    TimeSeries daily = VORELM_TRY(resample(series->view(), kOneDay));
    found = daily_.emplace(key, std::move(daily)).first;
  }
  const TimeSeries& daily = found->second;
  const UtcInstant last = entry->points().times()[count - 1];
  const size_t grid = static_cast<size_t>(std::upper_bound(daily.times().begin(), daily.times().end(), last) -
                                          daily.times().begin());
  return SeriesView{daily.sampling(), daily.times().first(grid), daily.values().first(grid)};
}

}  // namespace vorelm
