// The arguments of replay as the core's replay reads them: the `timeseries` dict as a
// set of entries decoded once per call, the instants, the last-update times and the
// options; and the results back as Python values.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "eval/as_of_data_source.h"
#include "eval/replay.h"
#include "py_ref.h"
#include "support/error.h"
#include "support/time.h"
#include "timeseries_input.h"

namespace vorelm {

// The entries of one `timeseries` dict for one replay, each decoded on its first read
// of each kind and kept for the call. Borrows the dict and the key table.
class DictReplayEntries final : public ReplayEntries {
 public:
  DictReplayEntries(const TimeseriesInput& input, const FieldKeyTable* keys) : input_(input), keys_(keys) {}

  const ReplayEntry& instant_entry(const FieldRef& field) override { return entry(field, ReadKind::Instant); }
  const ReplayEntry& series_entry(const FieldRef& field) override { return entry(field, ReadKind::Series); }
  Error no_point_error(const FieldRef& field) override { return empty_series_error(field.key); }

 private:
  const ReplayEntry& entry(const FieldRef& field, ReadKind kind);

  const TimeseriesInput& input_;
  const FieldKeyTable* keys_;
  // By slot (most reads) or by key text (a field without a slot), and kind of read.
  std::vector<std::optional<ReplayEntry>> by_slot_[2];
  std::unordered_map<std::string, ReplayEntry> by_key_[2];
  std::vector<std::unique_ptr<RecordedEntry>> recorded_;
};

// The instants of a replay, in any form of instant_arrays.h (NaT refused).
Result<std::vector<UtcInstant>> to_replay_instants(PyObject* object);
// None or one instant for every instant, or one per instant (None, NaT and masked
// elements for no last update) in any of the forms of the instants.
Result<std::vector<std::optional<UtcInstant>>> to_replay_last_update_times(PyObject* object, size_t instants);

// The options of replay, each a str among the values listed.
enum class ReplayOutput : uint8_t {
  Decimal,        // a list of decimal.Decimal / None
  Float,          // a float64 array, NaN for None
  Arrow,          // a vorelm.Column of decimals (exact), null for None
  Pandas,         // a pandas Series of float64 indexed by the instants
  PandasDecimal,  // a pandas Series of Arrow decimals (exact) indexed by the instants
};
// None, "decimal", "float", "arrow", "pandas", "pandas-decimal"
Result<ReplayOutput> to_replay_output(PyObject* object);
// A condition's: a bool array (masked where missing), a vorelm.Column of bool, or a
// pandas Series indexed by the instants.
enum class ConditionOutput : uint8_t { Numpy, Arrow, Pandas };
Result<ConditionOutput> to_condition_output(PyObject* object);  // None, "numpy", "arrow", "pandas"
Result<BeforeData> to_before_data(PyObject* object);                // None, "raise", "missing"

// The results as Python values: a list of decimal.Decimal / None, or a float64 array
// (NaN where missing, filled in place: see new_float_array); a bool array for a condition, a numpy.ma masked array when some
// instants are missing.
Result<PyRef> replay_numbers_to_python(const ReplayOutcome<Number>& outcome);
// A float64 array of `size` elements and its memory, for a float replay to fill.
Result<std::pair<PyRef, std::span<double>>> new_float_array(size_t size);
Result<PyRef> replay_truths_to_python(const ReplayOutcome<uint8_t>& outcome, BeforeData before_data);

// `values` (the float array, the masked bool array or the Column of a replay) as a pandas
// Series indexed by the instants: `given` itself when it is a DatetimeIndex, otherwise
// the instants in UTC.
Result<PyRef> replay_result_to_pandas(PyObject* values, std::span<const UtcInstant> instants, PyObject* given);

// The failure of a replay as the exception that eval raises at its instant, with a note
// naming that instant.
Error replay_failure_error(const ReplayFailure& failure, std::span<const UtcInstant> instants);

}  // namespace vorelm
