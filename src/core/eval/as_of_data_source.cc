/*
 * Answers field reads as of a movable instant from recorded series: each read cuts an entry's
 * points to those at or before the current instant and gives its last value, the cut series, or a
 * window, map or daily resample of it. Cuts are cached per entry with the move count they were
 * computed for, so move_to only bumps a counter and each entry's cut is recomputed on its next
 * read, with the previous count as the search's starting hint. Mapped series and daily resamples
 * are built once over an entry's whole series and cut on each call, and per-site window state lets
 * reductions slide forward incrementally. A cut with no points fails with the entry's no-point
 * error and sets a flag that move_to clears.
 */
#include "eval/as_of_data_source.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorelm {

namespace {

// One day, 86,400 seconds: the period daily_series resamples to.
constexpr SignedDuration kOneDay{86'400, 0};

// Builds an owned series from spans over one that was already valid, always prefixes or whole
// copies, so a failure here is an internal fault.
TimeSeries copy_points(std::span<const UtcInstant> times, std::span<const double> values,
                       std::optional<SignedDuration> sampling) {
  Result<TimeSeries> series = make_series(std::vector<UtcInstant>(times.begin(), times.end()),
                                          std::vector<double>(values.begin(), values.end()), sampling);
  // A part of a valid series is valid.
  if (!series) internal_failure("A cut of a recorded series failed validation");
  return std::move(*series);
}

}  // namespace

// The order check only chooses which error to give; the values are turned from scaled decimals
// into doubles now, while the points are built on first use.
Result<std::unique_ptr<RecordedViewEntry>> RecordedViewEntry::make(const RecordedSeriesView& view) {
  // Building the series is what checks the view; its error is the one to give.
  if (!times_strictly_increase(view.times)) return Unexpected(recorded_to_series(view).error());
  std::vector<double> values(view.size());
  Decimal::scaled_to_doubles(view.values.data(), values.size(), view.decimals, values.data());
  return std::unique_ptr<RecordedViewEntry>(new RecordedViewEntry(view, std::move(values)));
}

// The series is built once and kept, so the returned reference holds for the entry's life.
const TimeSeries& RecordedViewEntry::points() const {
  if (!points_) {
    Result<TimeSeries> series = recorded_to_series(view_);
    // make() checked what building checks.
    if (!series) internal_failure("A checked recorded view failed to build its series");
    points_ = std::move(*series);
  }
  return *points_;
}

// Counts the points at or before instant, searching from hint; an entry with a recorded view is
// searched on its raw times, so its points need not be built.
size_t count_at_or_before(const RecordedEntry& entry, size_t hint, UtcInstant instant) {
  if (std::optional<RecordedSeriesView> view = entry.recorded_view()) return seek(view->times, hint, instant, true);
  return seek(entry.points().times(), hint, instant, true);
}

// i is a zero-based index: the value of the first i + 1 points' last point, so instant_value
// passes count - 1.
Result<Number> RecordedViewEntry::exact_value(size_t i) const {
  return last_recorded_value(RecordedSeriesView{view_.times.first(i + 1), view_.values.first(i + 1), view_.decimals});
}

// No cut is recomputed here; moves_ serves as a version number that cut() compares with each
// cached cut.
void AsOfDataSource::move_to(UtcInstant instant) {
  instant_ = instant;
  failed_before_data_ = false;
  ++moves_;
}

Result<size_t> AsOfDataSource::cut(const FieldRef& field, const RecordedEntry& entry) {
  // Cuts are found by the entry's address; a new entry starts with a count of zero.
  auto found = std::find_if(cuts_.begin(), cuts_.end(), [&](const Cut& cut) { return cut.entry == &entry; });
  if (found == cuts_.end()) found = cuts_.insert(cuts_.end(), Cut{&entry, 0, 0});
  // Recomputed at most once per move, searching from the previous count.
  if (found->instant != moves_) {
    found->count = count_at_or_before(entry, found->count, instant_);
    found->instant = moves_;
  }
  const size_t position = found->count;
  // Nothing recorded yet at this instant.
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
  // Beyond a non-empty cut, the entry's own check on the count must pass.
  VORELM_TRY(entry.check_series_cut(count));
  return count;
}

Result<const TimeSeries*> AsOfDataSource::mapped(const RecordedEntry& entry, ScalarFunction mapping) {
  // Without a mapping the entry's own points serve directly.
  if (mapping == nullptr) return &entry.points();
  const DerivedKey key{&entry, mapping};
  auto found = mapped_.find(key);
  if (found == mapped_.end()) {
    const TimeSeries& points = entry.points();
    // The mapping runs over a copy of all the points, cached by entry and mapping so later calls
    // only cut it.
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
  // cut() succeeded, so count is at least 1 and count - 1 is the last point at or before the
  // instant.
  return entry.recorded->exact_value(count - 1);
}

Result<TimeSeries> AsOfDataSource::series_value(const FieldRef& field, const std::optional<SeriesWindow>&) {
  const RecordedEntry* entry = VORELM_TRY(recorded_for_series(field));
  const size_t count = VORELM_TRY(series_cut(field, *entry));
  const TimeSeries& points = entry->points();
  // A copy of the first count points, with no sampling period.
  return copy_points(points.times().first(count), points.values().first(count), std::nullopt);
}

Result<std::vector<double>> AsOfDataSource::window_values(const FieldRef& field, const SeriesWindow& window) {
  return values_in_window(VORELM_TRY(series_value(field, window)), window);
}

Result<TimeSeries> AsOfDataSource::resampled_series(const FieldRef& field, SignedDuration period) {
  // The whole cut series is resampled on each call.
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

  // State is kept per call site, so each site's window slides on from its own previous bounds.
  WindowState& state = windows_[site];
  // Previous bounds are reused as search hints only for the same entry and mapping; otherwise the
  // searches start from 0 and the state is reset.
  const bool same_series = state.started && state.entry == entry && state.mapping == mapping;
  const size_t begin = seek(times, same_series ? state.begin : 0, window.begin, false);
  // end is raised to begin, so end - begin never underflows.
  const size_t end = std::max(begin, seek(times, same_series ? state.end : 0, window.end, true));
  if (!same_series) {
    state = WindowState{entry, mapping, begin, begin, true, {}};
    state.window.reset(begin);
  }
  state.begin = begin;
  state.end = end;
  const Sliding kind = sliding_kind(function, sliding_sums_);
  // Functions that cannot slide are computed over the window's values afresh; the others update
  // the window state from its previous bounds.
  if (kind == Sliding::None) return function.values_kernel(values.subspan(begin, end - begin));
  return state.window.slide(values, begin, end, kind);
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
  const std::optional<RecordedSeriesView> view = entry->recorded_view();
  // The cut's last time, taken from the raw recorded times when the entry has a view.
  const UtcInstant last = view ? recorded_instant(view->times[count - 1]) : entry->points().times()[count - 1];
  // upper_bound keeps every grid point at or before that last time.
  const size_t grid = static_cast<size_t>(std::upper_bound(daily.times().begin(), daily.times().end(), last) -
                                          daily.times().begin());
  return SeriesView{daily.sampling(), daily.times().first(grid), daily.values().first(grid)};
}

}  // namespace vorelm
