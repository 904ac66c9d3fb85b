/*
 * Gives the default reads of an EvaluationDataSource, all built on recorded_series and
 * series_value: window values, resampled series, windowed reductions and daily series each use the
 * recorded view when there is one and otherwise decode through series_value. Alongside are the
 * helpers these share: mapping values one by one through a one-argument scalar function via
 * Number, copying a window's values, and reducing a recorded window or a vector with a series
 * function. A reduction over at least kUnlockedWorkMinimum values runs inside an UnlockedRegion.
 * daily_series keeps its result in daily_, so each call replaces what the previous view showed.
 */
#include "eval/evaluation_context.h"

#include <utility>

#include "number/decimal.h"

namespace vorelm {

namespace {

// The grid period of the daily series: 86,400 seconds.
constexpr SignedDuration kOneDay{86'400, 0};

// Maps the caller's vector in place when a mapping is set, so `values` is changed, then applies
// the plain kernel.
double map_and_reduce(std::vector<double>& values, ScalarFunction mapping, const SeriesFunction& function) {
  if (mapping != nullptr)
    for (double& x : values) x = map_value(x, mapping);
  return function.values_kernel(values);
}

}  // namespace

// The value goes through a Number so the mapping computes in decimals, as the evaluator's scalar
// calls do, and comes back as a double.
double map_value(double x, ScalarFunction function) {
  const Number argument = Number::from_double(x);
  return function(std::span<const Number>(&argument, 1)).to_double();
}

Result<TimeSeries> map_series(TimeSeries series, ScalarFunction function) {
  std::vector<double> values;
  values.reserve(series.size());
  for (double x : series.values()) values.push_back(map_value(x, function));
  // The sampling is read before release_times consumes the series, and the mapped values keep the
  // original instants.
  std::optional<SignedDuration> sampling = series.sampling();
  return make_series(std::move(series).release_times(), std::move(values), sampling);
}

Result<std::vector<double>> values_in_window(const TimeSeries& series, const SeriesWindow& window) {
  // A slicing error is passed on; the values are copied so they outlive `series`.
  const SeriesView slice = VORELM_TRY(slice_view(series.view(), window.begin, window.end));
  return std::vector<double>(slice.values.begin(), slice.values.end());
}

Result<std::optional<RecordedSeriesView>> EvaluationDataSource::recorded_series(const FieldRef&) {
  return std::nullopt;
}

// A recorded series is cut in place; otherwise series_value gets the window and may leave out the
// points outside it.
Result<std::vector<double>> EvaluationDataSource::window_values(const FieldRef& field, const SeriesWindow& window) {
  if (std::optional<RecordedSeriesView> recorded = VORELM_TRY(recorded_series(field))) {
    return recorded_values_between(*recorded, window.begin, window.end);
  }
  return values_in_window(VORELM_TRY(series_value(field, window)), window);
}

Result<TimeSeries> EvaluationDataSource::resampled_series(const FieldRef& field, SignedDuration period) {
  if (std::optional<RecordedSeriesView> recorded = VORELM_TRY(recorded_series(field))) {
    return resample_recorded(*recorded, period);
  }
  // Resampling reads the whole series, so no window is passed.
  const TimeSeries series = VORELM_TRY(series_value(field, std::nullopt));
  return resample(series.view(), period);
}

double reduce_recorded_window(const RecordedSeriesView& series, const SeriesWindow& window, ScalarFunction mapping,
                              const SeriesFunction& function) {
  // Without a mapping the scaled kernel reads the stored integers and their decimals directly;
  // with one, the range is converted to doubles first, since the mapping takes doubles.
  const PointRange range = points_between(series, window.begin, window.end);
  // Pure work on memory the caller keeps: other threads may run meanwhile.
  UnlockedRegion unlocked(range.size() >= kUnlockedWorkMinimum);
  if (mapping == nullptr) return function.scaled_kernel(ScaledValues{series.values.subspan(range.begin, range.size()), series.decimals});
  std::vector<double> values(range.size());
  Decimal::scaled_to_doubles(series.values.data() + range.begin, values.size(), series.decimals, values.data());
  return map_and_reduce(values, mapping, function);
}

// `values` is taken by value so the mapping can overwrite it in place.
double reduce_values(std::vector<double> values, ScalarFunction mapping, const SeriesFunction& function) {
  // Pure work on values this call holds: other threads may run meanwhile.
  UnlockedRegion unlocked(values.size() >= kUnlockedWorkMinimum);
  return map_and_reduce(values, mapping, function);
}

// Mapping is value by value, so only the values inside the window are asked for and
// mapped.
Result<double> EvaluationDataSource::reduce_window(const FieldRef& field, ScalarFunction mapping,
                                                   const SeriesWindow& window, const SeriesFunction& function,
                                                   const void*) {
  if (std::optional<RecordedSeriesView> recorded = VORELM_TRY(recorded_series(field))) {
    return reduce_recorded_window(*recorded, window, mapping, function);
  }
  // The fallback copies the window's values out and then reduces them; the default ignores the
  // site.
  return reduce_values(VORELM_TRY(window_values(field, window)), mapping, function);
}

// A mapped series is resampled after mapping, so it is decoded whole.
Result<SeriesView> EvaluationDataSource::daily_series(const FieldRef& field, ScalarFunction mapping) {
  // Without a mapping the series is resampled straight; with one it is mapped first and resampled
  // after, so the daily points are built from mapped values.
  if (mapping == nullptr) {
    daily_ = VORELM_TRY(resampled_series(field, kOneDay));
  } else {
    TimeSeries series = VORELM_TRY(series_value(field, std::nullopt));
    series = VORELM_TRY(map_series(std::move(series), mapping));
    daily_ = VORELM_TRY(resample(series.view(), kOneDay));
  }
  // The view points into daily_, which the next daily_series call overwrites.
  return daily_.view();
}

}  // namespace vorelm
