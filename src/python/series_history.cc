/*
 * Converts the history argument of Series into the seconds of points to keep before the last one,
 * with nullopt keeping them all. The number comes either from a timedelta or from the longest
 * look-back that the given Expression and Condition objects report for one field key. It also
 * checks, before an evaluation reads, that a bounded Series has not dropped a point the evaluation
 * needs. check_window_read covers a single window, while check_replay_history covers a whole
 * replay: for each field whose dict entry is a Series that has dropped points, it compares the
 * field's reach at the earliest instant and update with the last dropped time, and reports
 * MissingData errors.
 */
#include "series_history.h"

#include <algorithm>
#include <limits>
#include <string>

#include "conversions.h"
#include "exceptions.h"
#include "module_state.h"
#include "python_error.h"
#include "series.h"
#include "timeseries_input.h"
#include "utc_datetime.h"

namespace vorelm {

namespace {

// ---- messages ------------------------------------------------------------------------------

std::string history_type_message(PyObject* history) {
  return "history must be None, a datetime.timedelta, or the Expression and Condition objects the series serves, "
         "got " + type_name_of(history);
}

std::string negative_history_message() { return "history must not be negative"; }

std::string history_needs_key_message() {
  return "a history taken from Expression and Condition objects needs key= (the field's key text) and "
         "parameters= (their SealedParameters)";
}

// The dropped time is shown as an RFC 3339 instant, and `reads` says what the evaluation would
// have needed.
std::string dropped_message(std::string_view key, uint32_t last_dropped, std::string_view reads) {
  return "'" + std::string(key) + "': the series keeps a bounded history and has dropped its points up to " +
         format_rfc3339(recorded_instant(last_dropped), 0) + ", but " + std::string(reads) +
         "; keep a longer history (Series(..., history=...))";
}

std::string reads_from(UtcInstant instant) { return "this evaluation reads from " + format_rfc3339_shortest(instant); }

Error dropped_error(std::string_view key, uint32_t last_dropped, std::string_view reads) {
  return data_error(DataErrorKind::MissingData, dropped_message(key, last_dropped, reads));
}

// ---- history from compiled objects --------------------------------------------------------------

bool is_compiled_object(PyObject* object) {
  const ModuleState& state = module_state();
  return PyObject_TypeCheck(object, state.expression_type) || PyObject_TypeCheck(object, state.condition_type);
}

// The longest look-back of `key` in `object.lookback(parameters)`: nullopt when the object
// does not read it, kUnbounded when it reads it without bound.
constexpr int64_t kUnbounded = -1;

// Calls object.lookback(parameters) and looks the key up in the dict it returns: an absent key
// gives nullopt, None gives kUnbounded, and a timedelta gives seconds rounded up by
// timedelta_ceil_seconds.
Result<std::optional<int64_t>> object_lookback(PyObject* object, PyObject* key, PyObject* parameters) {
  PyRef lookbacks = PyRef::steal(PyObject_CallMethod(object, "lookback", "O", parameters));
  if (!lookbacks) return Unexpected(fetch_python_error());
  // A null result is either a missing key or a lookup error, told apart by PyErr_Occurred.
  PyObject* found = PyDict_GetItemWithError(lookbacks.get(), key);  // borrowed
  if (found == nullptr) {
    if (PyErr_Occurred()) return Unexpected(fetch_python_error());
    return std::nullopt;
  }
  if (found == Py_None) return kUnbounded;
  return timedelta_ceil_seconds(found);
}

Result<std::optional<uint32_t>> history_from_objects(PyObject* history, PyObject* key, PyObject* parameters) {
  // key and parameters are needed only for this form of history.
  if (key == Py_None || parameters == Py_None) return Unexpected(python_error(PyExc_TypeError, history_needs_key_message()));
  // A single object is wrapped in a one-tuple; any other iterable is gathered into a tuple, and a
  // failure there is reported as a wrong history type.
  PyRef objects = is_compiled_object(history) ? PyRef::steal(PyTuple_Pack(1, history))
                                              : PyRef::steal(PySequence_Tuple(history));
  if (!objects) return Unexpected(python_error(PyExc_TypeError, history_type_message(history)));
  int64_t longest = 0;  // a field none of them reads: its last point is all they need
  // Each item must be an Expression or Condition, checked before its lookback is called.
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(objects.get()); ++i) {
    PyObject* object = PyTuple_GET_ITEM(objects.get(), i);
    if (!is_compiled_object(object)) return Unexpected(python_error(PyExc_TypeError, history_type_message(object)));
    const std::optional<int64_t> lookback = VORELM_TRY(object_lookback(object, key, parameters));
    // One object reading the field without bound keeps the whole history; otherwise the longest
    // wins, so look-backs of 3600 and 86400 give 86400.
    if (lookback == kUnbounded) return std::optional<uint32_t>();
    if (lookback) longest = std::max(longest, *lookback);
  }
  // A bound longer than any uint32 time span could never drop a point, so all are kept.
  if (longest > std::numeric_limits<uint32_t>::max()) return std::optional<uint32_t>();
  return std::optional<uint32_t>(static_cast<uint32_t>(longest));
}

}  // namespace

Result<std::optional<uint32_t>> to_history(PyObject* history, PyObject* key, PyObject* parameters) {
  // None keeps every point.
  if (history == Py_None) return std::optional<uint32_t>();
  if (is_timedelta(history)) {
    // A negative timedelta is refused, while one beyond uint32 seconds keeps everything.
    const int64_t seconds = timedelta_ceil_seconds(history);
    if (seconds < 0) return Unexpected(python_error(PyExc_ValueError, negative_history_message()));
    // Longer than any recording can span: nothing is ever dropped.
    if (seconds > std::numeric_limits<uint32_t>::max()) return std::optional<uint32_t>();
    return std::optional<uint32_t>(static_cast<uint32_t>(seconds));
  }
  // A str is a sequence but is excluded, so a text gets the type message rather than being
  // iterated.
  if (is_compiled_object(history) || (PySequence_Check(history) && !PyUnicode_Check(history)) ||
      PyIter_Check(history) || PyAnySet_Check(history)) {
    return history_from_objects(history, key, parameters);
  }
  return Unexpected(python_error(PyExc_TypeError, history_type_message(history)));
}

Result<void> check_window_read(const DroppedHistory& dropped, const std::optional<SeriesWindow>& window,
                               std::string_view key) {
  // With no window, the whole series is read, which always includes a dropped point.
  if (!window) return Unexpected(dropped_error(key, dropped.last_dropped, "this evaluation reads the whole series"));
  // The window must begin strictly after the last dropped time: with last_dropped 1000, a window
  // from 1000 is refused and one from 1001 passes.
  if (window->begin > recorded_instant(dropped.last_dropped)) return {};
  return Unexpected(dropped_error(key, dropped.last_dropped, reads_from(window->begin)));
}

Result<void> check_replay_history(const TimeseriesInput& input, const FieldKeyTable& keys, const SealedParameters& sealed,
                                  std::span<const UtcInstant> instants,
                                  std::span<const std::optional<UtcInstant>> last_update_times) {
  // A Series is an entry of a dict: a table holds none.
  PyObject* timeseries = input.dict();
  // Nothing to check without instants, or when the input is not a dict.
  if (instants.empty() || timeseries == nullptr) return {};
  // Every window start moves forward with the instant and with the last update, so the
  // earliest of both gives the earliest read.
  const UtcInstant first = *std::min_element(instants.begin(), instants.end());
  std::optional<UtcInstant> first_update;
  // Keeps the earliest of the known last-update times; entries without one are skipped.
  for (const std::optional<UtcInstant>& time : last_update_times)
    if (time && (!first_update || *time < *first_update)) first_update = time;
  for (size_t slot = 0; slot < keys.slots.size(); ++slot) {
    // Slots without a Python key cannot be looked up in the dict and are skipped.
    if (!keys.python_keys[slot]) continue;
    PyObject* entry = PyDict_GetItemWithError(timeseries, keys.python_keys[slot].get());  // borrowed
    if (entry == nullptr) {
      if (PyErr_Occurred()) return Unexpected(fetch_python_error());
      continue;  // the replay reports a missing entry where it reads it
    }
    const std::optional<SeriesPoints> points = series_points(entry);
    // Entries that are not a Series, and series that never dropped a point, need no check.
    if (!points || !points->dropped) continue;
    const std::string& key = *keys.slots.key(slot);
    const FieldReach& reach = keys.slots.reach(slot);
    const uint32_t last_dropped = points->dropped->last_dropped;
    // A reach over the whole series fails as soon as anything has been dropped.
    if (reach.whole) return Unexpected(dropped_error(key, last_dropped, "a daily function reads the whole series"));
    // The value in force at an instant before the first kept point is a dropped one.
    if (reach.current && first < recorded_instant(points->view.times.front()))
      return Unexpected(dropped_error(key, last_dropped, "the value in force at " + format_rfc3339_shortest(first) + " is read"));
    DictDataSource unread(input, &keys);
    // The data source is used only to work out the earliest window start, evaluated at the first
    // instant and the earliest update.
    const EvaluationContext at{unread, sealed, sealed.parameters().start_date(), first, first_update, &keys.slots};
    const std::optional<UtcInstant> begin = VORELM_TRY(reach.earliest_window_start(at));
    // The same boundary as check_window_read: a start at or before the last dropped time would
    // read a dropped point.
    if (begin && *begin <= recorded_instant(last_dropped))
      return Unexpected(dropped_error(key, last_dropped, reads_from(*begin)));
  }
  return {};
}

}  // namespace vorelm
