#include "eval/evaluation_context.h"

namespace vorelm {

Result<std::vector<double>> values_in_window(const TimeSeries& series, const SeriesWindow& window) {
  const SeriesView slice = VORELM_TRY(slice_view(series.view(), window.begin, window.end));
  return std::vector<double>(slice.values.begin(), slice.values.end());
}

Result<std::optional<RecordedSeriesView>> EvaluationDataSource::recorded_series(const FieldRef&) {
  return std::nullopt;
}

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
  const TimeSeries series = VORELM_TRY(series_value(field, std::nullopt));
  return resample(series.view(), period);
}

}  // namespace vorelm
