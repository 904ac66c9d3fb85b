/*
 * Finds the entries an expression's fields name in the caller's timeseries input and turns each
 * into a number, a series, a recorded view, a window reduction or a resampled series.
 * make_field_key_table prepares one hashed str per field slot. lookup_entry uses that str, or the
 * caller's own equal str once found, or else a new str for each lookup. Each DictDataSource method
 * looks the entry up and reads it with read_series_entry. It then checks any dropped points
 * against the window and works on the recorded points in place, or decodes a converted copy.
 */
#include "timeseries_input.h"

#include <optional>
#include <utility>

#include "conversions.h"
#include "exceptions.h"
#include "input_notes.h"
#include "python_error.h"
#include "series.h"
#include "series_history.h"
#include "support/host_hooks.h"
#include "tuple_entry.h"

namespace vorelm {

using namespace entry_decoding;

Result<std::shared_ptr<const FieldKeyTable>> make_field_key_table(std::shared_ptr<const SealedParameters> sealed,
                                                                  FieldSlots slots) {
  auto table = std::make_shared<FieldKeyTable>();
  table->parameters = sealed;
  table->python_keys.reserve(slots.size());
  // A slot whose key is an error keeps a null PyRef, so python_keys stays indexed by slot; lookups
  // for it build a new str.
  for (size_t slot = 0; slot < slots.size(); ++slot) {
    const Result<std::string>& key = slots.key(slot);
    PyRef text;
    if (key) {
      text = new_text(*key);
      if (!text) return Unexpected(fetch_python_error());
      // Hashed once, here; not interned, since interned strings live as long as the
      // process and generated keys would pile up there.
      if (PyObject_Hash(text.get()) == -1) return Unexpected(fetch_python_error());
    }
    table->python_keys.push_back(std::move(text));
  }
  // No caller key is known or sought yet; both are written later through a const table in
  // adopt_caller_key.
  table->caller_keys.resize(slots.size());
  table->caller_key_sought.assign(slots.size(), 0);
  table->slots = std::move(slots);
  return std::shared_ptr<const FieldKeyTable>(std::move(table));
}

namespace {

// Dictionaries up to this size are searched for the caller's key object, once per slot.
constexpr Py_ssize_t kCallerKeySearchLimit = 64;

// Records the exact str under which `dict` holds `entry` for `key` (see caller_keys).
void adopt_caller_key(PyObject* dict, const FieldKeyTable& keys, size_t slot, PyObject* key, PyObject* entry) {
  keys.caller_key_sought[slot] = 1;
  // The slot counts as sought even when the dict is too large to search, so a 100-entry dict is
  // never scanned and later lookups keep using python_keys.
  if (PyDict_GET_SIZE(dict) > kCallerKeySearchLimit) return;
  Py_ssize_t position = 0;
  PyObject *stored_key, *value;
  while (PyDict_Next(dict, &position, &stored_key, &value)) {
    // Only exact str keys holding this very entry qualify; the key object already used gains
    // nothing.
    if (value != entry || stored_key == key || !PyUnicode_CheckExact(stored_key)) continue;
    if (PyUnicode_Compare(stored_key, key) == 0) {
      keys.caller_keys[slot] = PyRef::borrow(stored_key);
      return;
    }
  }
  PyErr_Clear();  // a comparison of two str cannot fail; nothing to report if it did
}

}  // namespace

Result<PyRef> lookup_entry(const TimeseriesInput& input, const FieldKeyTable* keys, const FieldRef& field) {
  PyRef made;
  PyObject* key = nullptr;
  // A slot beyond the table, or no table, means a new str is made for every lookup.
  const bool slotted = keys != nullptr && field.slot < keys->python_keys.size();
  if (slotted) {
    key = keys->caller_keys[field.slot].get();
    if (key == nullptr) key = keys->python_keys[field.slot].get();
  }
  if (key == nullptr) {
    made = new_text(field.key);
    if (!made) return Unexpected(fetch_python_error());
    key = made.get();
  }
  PyRef entry = VORELM_TRY(input.entry(key, field.key));
  // Reached only after a successful lookup in a dict, and at most once per slot.
  if (slotted && input.dict() != nullptr && !keys->caller_key_sought[field.slot]) {
    adopt_caller_key(input.dict(), *keys, field.slot, key, entry.get());
  }
  return entry;
}

Result<Number> DictDataSource::instant_value(const FieldRef& field) {
  PyRef entry = VORELM_TRY(lookup(field));
  return decode_instant_value(entry.get(), field.key);
}

Result<TimeSeries> DictDataSource::series_value(const FieldRef& field, const std::optional<SeriesWindow>& window) {
  PyRef entry = VORELM_TRY(lookup(field));
  return decode_series(entry.get(), field.key, window);
}

// Returns nullopt when the entry has no recorded points to view in place, so the caller must
// decode it instead.
Result<std::optional<RecordedSeriesView>> DictDataSource::recorded_series(const FieldRef& field) {
  PyRef entry = VORELM_TRY(lookup(field));
  SeriesEntry series = VORELM_TRY(read_series_entry(entry.get(), field.key));
  if (series.dropped) VORELM_TRY(check_window_read(*series.dropped, std::nullopt, field.key));
  // The returned view points into its owner, so held_ keeps the owner alive after this call.
  if (series.in_place) held_.push_back(std::move(series.owner));
  return series.in_place;
}

// Both read the entry once and use its view at once, before any caller code could run,
// so they need not hold it past the call.
Result<double> DictDataSource::reduce_window(const FieldRef& field, ScalarFunction mapping, const SeriesWindow& window,
                                             const SeriesFunction& function, const void*) {
  PyRef entry = VORELM_TRY(lookup(field));
  const SeriesEntry series = VORELM_TRY(read_series_entry(entry.get(), field.key));
  if (series.dropped) VORELM_TRY(check_window_read(*series.dropped, window, field.key));
  // Recorded points are reduced in place; any other entry is decoded, limited to the window, then
  // reduced.
  if (series.in_place) return reduce_recorded_window(*series.in_place, window, mapping, function);
  const TimeSeries decoded = VORELM_TRY(decode_converted_series(*series.to_decode, field.key, window));
  return reduce_values(VORELM_TRY(values_in_window(decoded, window)), mapping, function);
}

Result<TimeSeries> DictDataSource::resampled_series(const FieldRef& field, SignedDuration period) {
  PyRef entry = VORELM_TRY(lookup(field));
  const SeriesEntry series = VORELM_TRY(read_series_entry(entry.get(), field.key));
  if (series.dropped) VORELM_TRY(check_window_read(*series.dropped, std::nullopt, field.key));
  if (series.in_place) {
    // The region is unlocked only for series of at least kUnlockedWorkMinimum points.
    UnlockedRegion unlocked(series.in_place->size() >= kUnlockedWorkMinimum);
    return resample_recorded(*series.in_place, period);
  }
  const TimeSeries decoded = VORELM_TRY(decode_converted_series(*series.to_decode, field.key, std::nullopt));
  return resample(decoded.view(), period);
}

Result<Number> decode_instant_value(PyObject* entry, std::string_view key) {
  // A series entry gives its last recorded value; nonempty_series makes an empty series fail.
  if (std::optional<SeriesPoints> points = series_points(entry)) {
    return last_recorded_value(VORELM_TRY(nonempty_series(*points, key)));
  }
  // An exact int that does not fit 64 bits, such as 2**70, clears the overflow and is offered to
  // read_text and the tuple forms next, never to read_integer.
  if (PyLong_CheckExact(entry)) {
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(entry, &overflow);
    if (overflow == 0 && !(value == -1 && PyErr_Occurred())) return Number::normal(Decimal::from_int64(value));
    PyErr_Clear();
  } else if (std::optional<Number> integer = VORELM_TRY(read_integer(entry))) {
    return *integer;
  }
  if (std::optional<Number> text = VORELM_TRY(read_text(entry))) return *text;
  if (PyTuple_Check(entry)) {
    const Result<TupleHead> head = convert_tuple_head(entry);
    // A tuple head that fails is skipped unless the error must pass through. A good head is tried
    // as int64 values, then as object values.
    if (!head && must_pass_through(head.error())) return Unexpected(head.error());
    if (head) {
      if (Result<TupleEntry> tuple = convert_tuple(*head, ValuesKind::Int64)) return last_int64_value(*tuple, key);
      if (Result<TupleEntry> tuple = convert_tuple(*head, ValuesKind::Object)) return last_object_value(*tuple, key);
    }
  }
  // Every shape not read above ends here, with notes on the entry's shape.
  return Unexpected(
      with_shape_notes(data_error(DataErrorKind::InvalidDatatype, no_scalar_shape_message(key)), entry, key, false));
}

Result<TimeSeries> decode_series(PyObject* entry, std::string_view key, const std::optional<SeriesWindow>& window) {
  const SeriesEntry series = VORELM_TRY(read_series_entry(entry, key));
  if (series.dropped) VORELM_TRY(check_window_read(*series.dropped, window, key));
  if (!series.in_place) return decode_converted_series(*series.to_decode, key, window);
  std::optional<PointRange> range;
  // Without a window the whole recorded range is converted.
  if (window) range = points_between(*series.in_place, window->begin, window->end);
  return recorded_to_series(*series.in_place, range);
}

}  // namespace vorelm
