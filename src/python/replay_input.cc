/*
 * Converts the arguments of a replay from Python into the core's forms and its results back into
 * Python values. DictReplayEntries serves the core's reads of the `timeseries` dict: each field is
 * looked up and decoded on its first read of each kind, and the entry is cached, errors included.
 * The free functions parse the instants, the last-update times and the three string options.
 * Further functions build the result list or arrays, the pandas Series and the exception for a
 * failed instant. Each failure is returned as an Error value rather than raised.
 */
#include "replay_input.h"

#include "numpy_api.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "conversions.h"
#include "instant_arrays.h"
#include "module_state.h"
#include "python_error.h"
#include "utc_datetime.h"

namespace vorelm {

namespace {

// ---- messages ------------------------------------------------------------------------------

std::string last_update_count_message(size_t given, size_t instants) {
  return "last_update_time has " + std::to_string(given) + " values for " + std::to_string(instants) + " instants";
}

std::string option_message(std::string_view name, std::string_view choices) {
  return std::string(name) + " must be one of " + std::string(choices);
}

std::string nanosecond_index_message(UtcInstant instant) {
  return "instant " + format_rfc3339_shortest(instant) +
         " has nanoseconds outside the years 1678 to 2262 that a nanosecond time index holds";
}

std::string replay_note(UtcInstant instant, size_t index) {
  return "while replaying at instant " + format_rfc3339_shortest(instant) + " (index " + std::to_string(index) + ")";
}

// ---- NumPy -------------------------------------------------------------------------------------

Result<std::string_view> option_text(PyObject* object) { return to_text(object); }

}  // namespace

// ---- entries -----------------------------------------------------------------------------------

const ReplayEntry& DictReplayEntries::entry(const FieldRef& field, ReadKind kind) {
  // The kind's numeric value indexes the two-element caches, so an instant read and a series read
  // of one field are decoded and kept apart.
  const auto index = static_cast<size_t>(kind);
  std::optional<ReplayEntry>* slot = nullptr;
  if (field.slot != FieldRef::kNoSlot) {
    auto& slots = by_slot_[index];
    // The slot table grows on demand. For example, slot 5 in an empty table makes six empty
    // entries.
    if (slots.size() <= field.slot) slots.resize(field.slot + 1);
    slot = &slots[field.slot];
    // A cached entry is returned even when it holds an error, so a failing field is looked up and
    // decoded only once per kind.
    if (*slot) return **slot;
  } else if (auto found = by_key_[index].find(std::string(field.key)); found != by_key_[index].end()) {
    return found->second;
  }
  // A failed lookup is cached as an error-only entry, just as a failed decode is.
  ReplayEntry entry;
  Result<PyRef> found = lookup_entry(input_, keys_, field);
  if (!found) {
    entry.error = std::move(found).error();
  } else {
    entry = decode_replay_entry(found->get(), field.key, kind, recorded_);
  }
  // emplace returns the stored entry, so the caller's reference points into the cache, not at the
  // local.
  if (slot != nullptr) return slot->emplace(std::move(entry));
  return by_key_[index].emplace(std::string(field.key), std::move(entry)).first->second;
}

// ---- times -------------------------------------------------------------------------------------

Result<std::vector<UtcInstant>> to_replay_instants(PyObject* object) {
  VORELM_TRY(ensure_numpy());
  // Seconds as uint32, the common form of long replays, straight into instants.
  if (PyArray_CheckExact(object)) {
    auto* array = reinterpret_cast<PyArrayObject*>(object);
    if (PyArray_NDIM(array) == 1 && PyArray_EquivTypenums(PyArray_TYPE(array), NPY_UINT32) &&
        PyArray_ISNOTSWAPPED(array)) {
      const npy_intp size = PyArray_DIM(array, 0);
      const npy_intp stride = PyArray_STRIDE(array, 0);
      const char* data = static_cast<const char*>(PyArray_DATA(array));
      std::vector<UtcInstant> result(static_cast<size_t>(size));
      for (npy_intp i = 0; i < size; ++i) {
        uint32_t seconds;
        std::memcpy(&seconds, data + i * stride, sizeof seconds);
        result[static_cast<size_t>(i)] = UtcInstant{static_cast<int64_t>(seconds), 0};
      }
      return result;
    }
  }
  return to_instants(object, "instants");
}

Result<std::vector<std::optional<UtcInstant>>> to_replay_last_update_times(PyObject* object, size_t instants) {
  // None gives one empty element, not one per instant; the caller applies it to every instant.
  if (object == Py_None) return std::vector<std::optional<UtcInstant>>{std::nullopt};
  VORELM_TRY(ensure_numpy());
  // A single instant becomes one element, for every instant. Only an instant array or a sequence
  // is taken element by element.
  if (!is_instant_array(object) && !PySequence_Check(object))
    return std::vector<std::optional<UtcInstant>>{VORELM_TRY(to_instant(object))};
  std::vector<std::optional<UtcInstant>> times = VORELM_TRY(to_optional_instants(object, "last_update_time"));
  // For example, three times for four instants raise ValueError "last_update_time has 3 values for
  // 4 instants".
  if (times.size() != instants)
    return Unexpected(python_error(PyExc_ValueError, last_update_count_message(times.size(), instants)));
  return times;
}

Result<ReplayOutput> to_replay_output(PyObject* object) {
  // None picks the default. The text must match one of the choices exactly, case included.
  if (object == Py_None) return ReplayOutput::Decimal;
  const std::string_view text = VORELM_TRY(option_text(object));
  if (text == "decimal") return ReplayOutput::Decimal;
  if (text == "float") return ReplayOutput::Float;
  if (text == "arrow") return ReplayOutput::Arrow;
  if (text == "pandas") return ReplayOutput::Pandas;
  if (text == "pandas-decimal") return ReplayOutput::PandasDecimal;
  return Unexpected(python_error(
      PyExc_ValueError, option_message("output", "'decimal', 'float', 'arrow', 'pandas', 'pandas-decimal'")));
}

Result<ConditionOutput> to_condition_output(PyObject* object) {
  if (object == Py_None) return ConditionOutput::Numpy;
  const std::string_view text = VORELM_TRY(option_text(object));
  if (text == "numpy") return ConditionOutput::Numpy;
  if (text == "arrow") return ConditionOutput::Arrow;
  if (text == "pandas") return ConditionOutput::Pandas;
  return Unexpected(python_error(PyExc_ValueError, option_message("output", "'numpy', 'arrow', 'pandas'")));
}

Result<BeforeData> to_before_data(PyObject* object) {
  if (object == Py_None) return BeforeData::Raise;
  const std::string_view text = VORELM_TRY(option_text(object));
  if (text == "raise") return BeforeData::Raise;
  if (text == "missing") return BeforeData::Missing;
  return Unexpected(python_error(PyExc_ValueError, option_message("before_data", "'raise', 'missing'")));
}

// ---- results -----------------------------------------------------------------------------------

namespace {

// Compares the representation, not the numeric value. 1.0 and 1.00 differ in scale, so each gets
// its own object and keeps its scale.
bool same_decimal(const Decimal& a, const Decimal& b) {
  return a.mantissa() == b.mantissa() && a.scale() == b.scale() && a.is_sign_negative() == b.is_sign_negative();
}

Result<PyRef> new_array(size_t size, int type_number) {
  VORELM_TRY(ensure_numpy());
  npy_intp dims[1] = {static_cast<npy_intp>(size)};
  PyRef array = PyRef::steal(PyArray_SimpleNew(1, dims, type_number));
  if (!array) return Unexpected(fetch_python_error());
  return array;
}

}  // namespace

Result<std::pair<PyRef, std::span<double>>> new_float_array(size_t size) {
  PyRef array = VORELM_TRY(new_array(size, NPY_FLOAT64));
  auto* data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())));
  return std::pair<PyRef, std::span<double>>{std::move(array), std::span<double>(data, size)};
}

Result<PyRef> replay_numbers_to_python(const ReplayOutcome<Number>& outcome) {
  const size_t size = outcome.values.size();
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(size)));
  if (!list) return Unexpected(fetch_python_error());
  // Runs of equal results share one Decimal object: it is immutable, and building it is
  // most of the cost of a result.
  const Decimal* previous = nullptr;
  PyObject* previous_object = nullptr;
  // previous is not reset by a missing value, so [1, None, 1] still shares one object for both 1s.
  // Each list slot takes its own reference (PyList_SET_ITEM steals it), hence Py_NewRef for None
  // and for shared items.
  for (size_t i = 0; i < size; ++i) {
    const Decimal* decimal = outcome.missing[i] ? nullptr : outcome.values[i].decimal();
    PyObject* item = nullptr;
    if (decimal == nullptr) {
      item = Py_NewRef(Py_None);
    } else if (previous != nullptr && same_decimal(*previous, *decimal)) {
      item = Py_NewRef(previous_object);
    } else {
      item = VORELM_TRY(decimal_to_python(*decimal)).release();
      previous = decimal;
      previous_object = item;
    }
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

Result<PyRef> replay_truths_to_python(const ReplayOutcome<uint8_t>& outcome, BeforeData before_data) {
  const size_t size = outcome.values.size();
  PyRef array = VORELM_TRY(new_array(size, NPY_BOOL));
  // The values are copied byte for byte into the bool array. The size check keeps memcpy from
  // being called with a possibly null data pointer when the array is empty.
  if (size > 0) std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())), outcome.values.data(), size);
  if (before_data != BeforeData::Missing) return array;
  // Only with before_data "missing" are the instants before the data masked. The result is
  // numpy.ma.masked_array(values, mask=missing).
  PyRef mask = VORELM_TRY(new_array(size, NPY_BOOL));
  if (size > 0) std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(mask.get())), outcome.missing.data(), size);
  PyRef masked_module = PyRef::steal(PyImport_ImportModule("numpy.ma"));
  if (!masked_module) return Unexpected(fetch_python_error());
  PyRef masked_array = PyRef::steal(PyObject_GetAttrString(masked_module.get(), "masked_array"));
  if (!masked_array) return Unexpected(fetch_python_error());
  PyRef args = PyRef::steal(PyTuple_Pack(1, array.get()));
  PyRef kwargs = PyRef::steal(Py_BuildValue("{s:O}", "mask", mask.get()));
  if (!args || !kwargs) return Unexpected(fetch_python_error());
  PyRef result = PyRef::steal(PyObject_Call(masked_array.get(), args.get(), kwargs.get()));
  if (!result) return Unexpected(fetch_python_error());
  return result;
}

namespace {

// The instants as datetime64 at the coarsest unit that holds them all exactly.
Result<PyRef> instants_to_datetime64(std::span<const UtcInstant> instants) {
  // The unit rises only, never falls. Nanoseconds not divisible by 1000 force ns. Any other
  // nonzero nanoseconds lift s to µs. For example, nanos 500000000 gives µs, and nanos 1 gives ns.
  int64_t per_second = 1;
  for (const UtcInstant& instant : instants) {
    if (instant.nanos % 1000 != 0) per_second = 1'000'000'000;
    else if (instant.nanos != 0 && per_second == 1) per_second = 1'000'000;
  }
  PyRef counts = VORELM_TRY(new_array(instants.size(), NPY_INT64));
  auto* out = static_cast<int64_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(counts.get())));
  // Seconds and microseconds hold every instant; nanoseconds only those of 1678 to 2262.
  for (size_t i = 0; i < instants.size(); ++i) {
    int64_t count;
    // count = seconds × per_second + nanos / (1e9 / per_second). For example, 10 s and 500000000
    // ns at µs give 10000000 + 500000 = 10500000. Either step can overflow; the message assumes
    // the nanosecond unit, which the comment above names as the only one that can.
    if (__builtin_mul_overflow(instants[i].seconds, per_second, &count) ||
        __builtin_add_overflow(count, instants[i].nanos / (1'000'000'000 / per_second), &out[i])) {
      return Unexpected(python_error(PyExc_ValueError, nanosecond_index_message(instants[i])));
    }
  }
  const char* unit = per_second == 1 ? "datetime64[s]" : per_second == 1'000'000 ? "datetime64[us]" : "datetime64[ns]";
  // view reinterprets the int64 counts as datetime64 at the chosen unit without converting them.
  PyRef times = PyRef::steal(PyObject_CallMethod(counts.get(), "view", "s", unit));
  if (!times) return Unexpected(fetch_python_error());
  return times;
}

}  // namespace

Result<PyRef> replay_result_to_pandas(PyObject* values, std::span<const UtcInstant> instants, PyObject* given) {
  PyRef times = VORELM_TRY(instants_to_datetime64(instants));
  // The helper module is imported on each call; that import yields the already-loaded module once
  // it is in sys.modules.
  PyRef helpers = PyRef::steal(PyImport_ImportModule("vorelm._results"));
  if (!helpers) return Unexpected(fetch_python_error());
  PyRef series = PyRef::steal(PyObject_CallMethod(helpers.get(), "pandas_series", "OOO", values, times.get(), given));
  if (!series) return Unexpected(fetch_python_error());
  return series;
}

Error replay_failure_error(const ReplayFailure& failure, std::span<const UtcInstant> instants) {
  // Raising and then fetching turns the error into exactly the exception eval would raise: a sole
  // wrapped exception itself, or a RuntimeError. It comes back wrapped again.
  raise_error(failure.error);
  Error raised = fetch_python_error();
  PyObject* exception = sole_python_exception(raised);
  // Only a single Python exception gets the note. Any other result of the fetch is returned as it
  // is.
  if (exception == nullptr) return raised;
  PyRef note = new_text(replay_note(instants[failure.index], failure.index));
  if (!note) return fetch_python_error();
  // add_note changes the exception object itself, so `raised`, which wraps it, carries the note.
  // instants[failure.index] needs the failure's index to be within the instants.
  PyRef added = PyRef::steal(PyObject_CallMethod(exception, "add_note", "O", note.get()));
  if (!added) return fetch_python_error();
  return raised;
}

}  // namespace vorelm
