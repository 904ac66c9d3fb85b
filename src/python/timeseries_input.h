// The caller's `timeseries` dictionary as the evaluator's data source.
//
// Entries are decoded on demand, each time the evaluator reads one: an integer or a
// decimal text as an instant value, or a tuple (uint32 times array, int64 or object
// values array, decimal count) or a vorelm.Series as an instant value (its last value)
// or as a series. Nothing is decoded ahead of time and nothing is kept between reads.
// A Series, and an int64 tuple whose decoding cannot fail, are read in place: a read
// costs what it touches, not the length of the recording.
//
// Failures are the module's data errors (MissingDataError, InvalidDatatypeError,
// MismatchDataSizeError, EmptyTimeseriesError) raised without context, so they reach
// the caller of eval with their own type; a times array that is not contiguous and
// instants that do not increase are plain library errors (RuntimeError).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "eval/as_of_data_source.h"
#include "eval/evaluation_context.h"
#include "eval/field_slots.h"
#include "py_ref.h"
#include "sealed_parameters.h"
#include "support/error.h"
#include "table_input.h"

namespace vorelm {

class SealedParameters;

// The key texts of a compiled tree's fields for one SealedParameters, with each key
// as a ready Python str, so that an evaluation never builds a key string. Shared and
// immutable: an evaluation keeps its own reference, so a nested evaluation that
// replaces the table of the same compiled object cannot pull it from under it.
struct FieldKeyTable {
  // The parameters the keys were composed with (compared by identity; a sealed
  // content is never changed in place).
  std::weak_ptr<const SealedParameters> parameters;
  FieldSlots slots;
  // One per slot; null where the key could not be composed (that error is reported
  // only if the field is read).
  std::vector<PyRef> python_keys;
  // One per slot: the str object under which the first dictionary that held the field
  // keeps it, once seen. Callers build their dictionaries from the same key objects
  // call after call, so a lookup by the caller's own object matches by identity instead
  // of comparing texts. Any equal str finds the same entry, so a stale one costs only
  // that comparison. Changed under the interpreter lock only.
  mutable std::vector<PyRef> caller_keys;
  mutable std::vector<uint8_t> caller_key_sought;

  bool built_for(const std::shared_ptr<const SealedParameters>& sealed) const { return same_content(parameters, sealed); }
};

// Builds the table of `slots`, creating one Python str per composable key.
Result<std::shared_ptr<const FieldKeyTable>> make_field_key_table(std::shared_ptr<const SealedParameters> sealed,
                                                                  FieldSlots slots);

// The entry of `input` under the field's key (a new reference), or MissingDataError.
// `keys` (optional) supplies the key as a ready Python str.
Result<PyRef> lookup_entry(const TimeseriesInput& input, const FieldKeyTable* keys, const FieldRef& field);

// Reads the entries of one `timeseries` argument for one evaluation. Borrows the input
// and the optional key table for its lifetime.
class DictDataSource final : public EvaluationDataSource {
 public:
  DictDataSource(const TimeseriesInput& input, const FieldKeyTable* keys) : input_(input), keys_(keys) {}

  Result<Number> instant_value(const FieldRef& field) override;
  Result<TimeSeries> series_value(const FieldRef& field, const std::optional<SeriesWindow>& window) override;
  // A Series or an int64 entry whose decoding cannot fail, in place; the source holds
  // its memory until it is destroyed.
  Result<std::optional<RecordedSeriesView>> recorded_series(const FieldRef& field) override;
  // Both read entries in place when they can: only the points that are read are
  // converted.
  Result<double> reduce_window(const FieldRef& field, ScalarFunction mapping, const SeriesWindow& window,
                               const SeriesFunction& function, const void* site) override;
  Result<TimeSeries> resampled_series(const FieldRef& field, SignedDuration period) override;

 private:
  Result<PyRef> lookup(const FieldRef& field) const { return lookup_entry(input_, keys_, field); }

  const TimeseriesInput& input_;
  const FieldKeyTable* keys_;
  // The entries whose points recorded_series handed out.
  std::vector<PyRef> held_;
};

// The two decodings, on a dictionary entry already looked up under `key`.
Result<Number> decode_instant_value(PyObject* entry, std::string_view key);
Result<TimeSeries> decode_series(PyObject* entry, std::string_view key, const std::optional<SeriesWindow>& window);

// The replay's decoding: an entry decoded once for every instant of a replay.
//
// A tuple entry becomes a recorded entry whose cuts read as eval reads the cut tuple:
// the same errors for its shape, sizes and layout, and an object element that is not
// an integer fails only the reads whose cut holds it. Unlike eval, a replay needs the
// times of every tuple it reads to be contiguous and strictly increasing, to know
// where to cut. A tuple with no points is recorded too: every cut of it is empty.
enum class ReadKind : uint8_t { Instant, Series };
// What reads of `kind` find in `entry` (looked up under `key`): an instant read of an
// entry that is no tuple finds a plain value, as eval decodes it.
ReplayEntry decode_replay_entry(PyObject* entry, std::string_view key, ReadKind kind,
                                std::vector<std::unique_ptr<RecordedEntry>>& recorded);
// EmptyTimeseriesError for `key`: what a read of a cut without points fails with.
Error empty_series_error(std::string_view key);

}  // namespace vorelm
