// What one evaluation runs against: the caller's data, the sealed parameters, and the
// three instants (start date, current time, optional last-update time).
//
// The core never reads the caller's data itself. It asks an EvaluationDataSource, which
// the Python layer implements over the `timeseries` dictionary of `eval` and the C++
// tests implement over a plain map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "eval/metric_functions.h"
#include "eval/scalar_functions.h"
#include "eval/recorded_series.h"
#include "eval/time_series.h"
#include "number/number.h"
#include "support/error.h"
#include "support/host_hooks.h"
#include "support/time.h"

namespace vorelm {

class SealedParameters;
class FieldSlots;

// Names one input field: its key text and, when the context carries a FieldSlots table,
// the field's slot in it. A slot stands for the same key text on every evaluation that
// uses the same table, so a data source may cache per slot whatever it derives from the
// key (the Python layer: the key as a Python string).
struct FieldRef {
  static constexpr size_t kNoSlot = SIZE_MAX;

  size_t slot = kNoSlot;
  std::string_view key;
};

// The only points of a series that the evaluator will read: begin <= t <= end.
struct SeriesWindow {
  UtcInstant begin;
  UtcInstant end;
};

class EvaluationDataSource {
 public:
  virtual ~EvaluationDataSource() = default;

  // The field's current value: a Number, or an error (missing key, wrong type).
  virtual Result<Number> instant_value(const FieldRef& field) = 0;

  // The field's series, validated, without a declared sampling. With `window`, the
  // evaluator reads only the points inside it, so the source may leave out the points
  // outside it; it must still fail exactly as decoding the whole entry would.
  virtual Result<TimeSeries> series_value(const FieldRef& field, const std::optional<SeriesWindow>& window) = 0;

  // The field's series as recorded points read in place, when the source holds it in a
  // form whose decoding cannot fail (see recorded_series.h); std::nullopt when it has to be
  // read through series_value, which then gives its points or its error. Errors found
  // before that (missing key, no series shape, sizes) are series_value's. The view stays
  // valid and unchanged for the life of the source. The default has no recorded series.
  virtual Result<std::optional<RecordedSeriesView>> recorded_series(const FieldRef& field);

  // What the series functions read, for sources that can produce it without decoding
  // every point. Each fails exactly as series_value would (then as resampling would); the
  // defaults read a recorded series in place and otherwise go through series_value.
  //
  // The values of the points inside `window` (both ends inclusive), in order: all that a
  // plain series function reads.
  virtual Result<std::vector<double>> window_values(const FieldRef& field, const SeriesWindow& window);
  // The whole series resampled onto the grid of `period` (see resample()): what a daily
  // series function reads.
  virtual Result<TimeSeries> resampled_series(const FieldRef& field, SignedDuration period);

  // What an aggregation reads, one level up: a source that keeps its series decoded
  // across evaluations (replay) answers from them without copying. `mapping`, when
  // set, is the one-argument scalar function applied to every value first. Each fails
  // exactly as the reads above would.
  //
  // A plain function over the (mapped) values inside `window`. `site` identifies the
  // aggregation node, so that a source may carry work from one evaluation to the next.
  virtual Result<double> reduce_window(const FieldRef& field, ScalarFunction mapping, const SeriesWindow& window,
                                       const SeriesFunction& function, const void* site);
  // The whole (mapped) series resampled onto the grid of one day. The view stays valid
  // until the next call on this source.
  virtual Result<SeriesView> daily_series(const FieldRef& field, ScalarFunction mapping);

 private:
  TimeSeries daily_;  // what the default daily_series hands out a view of
};

// Maps a value through a one-argument scalar function, in decimals.
double map_value(double x, ScalarFunction function);
// Maps every value of a series, keeping the instants and the sampling.
Result<TimeSeries> map_series(TimeSeries series, ScalarFunction function);

// The values of the points of `series` inside `window`, copied out.
Result<std::vector<double>> values_in_window(const TimeSeries& series, const SeriesWindow& window);

// A plain function over the (mapped) values of the points of `series` inside `window`,
// read in place: without a mapping, the function's scaled kernel converts only what it
// reads. A long window is reduced without the host's lock.
double reduce_recorded_window(const RecordedSeriesView& series, const SeriesWindow& window, ScalarFunction mapping,
                              const SeriesFunction& function);
// A plain function over `values`, mapped first when `mapping` is set.
double reduce_values(std::vector<double> values, ScalarFunction mapping, const SeriesFunction& function);

// Borrowed for one evaluation; never copied.
struct EvaluationContext {
  EvaluationDataSource& timeseries;
  const SealedParameters& parameters;
  // The origin of every time expressed in years.
  UtcInstant start_date;
  UtcInstant current_time;
  std::optional<UtcInstant> last_update_time;
  // Optional: key texts computed once per compiled object (see field_slots.h). Without
  // it, key texts are composed through the registry whenever a field is read.
  const FieldSlots* slots = nullptr;

  // Evaluation bookkeeping: the current nesting of nodes and custom-function calls, and
  // the steps counted toward the next interruption check.
  uint32_t depth = 0;
  InterruptionPoll interruption{};
};

}  // namespace vorelm
