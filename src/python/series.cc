/*
 * Implements the Python Series type, an append-only column of strictly increasing uint32 times and
 * int64 values at fixed decimals. Each SeriesObject holds a Body that names a range of a
 * SeriesStorageObject; a copy assigns the whole Body, so copies share the storage and
 * reserve_points lets each append on its own. Points enter through the constructor and from_arrays
 * or from_floats, append (with a fast path for exact ints), extend and __setstate__. Each of these
 * checks order, writes after the current end, advances the storage's length with the series' end
 * and then drops the points that a bounded history no longer keeps. __reduce__ stores the columns
 * as little-endian bytes, and series_points hands the points to evaluation for the exact Series
 * type only.
 */
#include "series.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "class_support.h"
#include "conversions.h"
#include "display.h"
#include "frame.h"
#include "module_state.h"
#include "numpy_api.h"
#include "python_error.h"
#include "series_history.h"
#include "series_input.h"
#include "series_storage.h"
#include "support/time.h"

namespace vorelm {

namespace {

// Body follows the standard object header and is reached by casting in body_of; a copy assigns
// Body as a whole, so it shares the storage reference and duplicates every other field.
struct SeriesObject {
  PyObject_HEAD
  struct Body {
    PyRef storage;     // a SeriesStorageObject, null until the first point; shared by copies
    PointSpan points;  // this series' points in the storage
    // Set by new_series from to_decimals, so it stays within 0 to kMaxDecimals and never changes
    // afterwards.
    uint32_t decimals = 0;
    // Bounded history: the seconds before the last point whose points are kept (nullopt
    // keeps them all), and the time of the latest point dropped.
    std::optional<uint32_t> history;
    std::optional<uint32_t> last_dropped;

    size_t size() const { return points.size(); }
  } body;
};

using Body = SeriesObject::Body;

// Callers must pass a Series: nothing here checks the type, whereas series_points checks the exact
// type first.
Body& body_of(PyObject* self) { return reinterpret_cast<SeriesObject*>(self)->body; }

// Null until the first reserve_points; callers test size() or null before dereferencing.
SeriesStorageObject* storage_of(const Body& body) {
  return reinterpret_cast<SeriesStorageObject*>(body.storage.get());
}

// Nullopt on an empty series, so check_increasing and append accept any first time, 0 included.
std::optional<uint32_t> last_time(const Body& body) {
  if (body.size() == 0) return std::nullopt;
  return storage_of(body)->times[body.points.end - 1];
}

// Spans cover only this series' range, not the storage's whole length, since another copy may have
// written points past points.end; an empty series gives empty spans and never touches the possibly
// null storage.
RecordedSeriesView view_of(const Body& body) {
  if (body.size() == 0) return RecordedSeriesView{{}, {}, body.decimals};
  const SeriesStorageObject* storage = storage_of(body);
  return RecordedSeriesView{std::span<const uint32_t>(storage->times + body.points.begin, body.size()),
                            std::span<const int64_t>(storage->values + body.points.begin, body.size()),
                            body.decimals};
}

// ---- messages ------------------------------------------------------------------------------

constexpr uint32_t kMaxDecimals = 28;

// `received` is either the argument's type name or the decimal digits of a refused integer.
std::string decimals_message(std::string_view received) {
  return "decimals must be an integer from 0 to " + std::to_string(kMaxDecimals) + ", got " + std::string(received);
}

std::string state_shape_message(PyObject* state) {
  return "Series state must be a tuple (times bytes, values bytes), got " + type_name_of(state);
}

std::string state_sizes_message(size_t times_bytes, size_t values_bytes) {
  return "Series state holds " + std::to_string(times_bytes) + " bytes of times and " + std::to_string(values_bytes) +
         " bytes of values, which are not 4 and 8 bytes for each of the same number of points";
}

std::string state_history_message() {
  return "Series state's history and latest dropped time must be None or integers from 0 to 4294967295";
}

std::string state_on_recorded_series_message() { return "__setstate__ is only for a new, empty Series"; }

// With a bounded history the text ends like ", decimals=2, history=3600s)"; first and last appear
// only when there are points.
std::string repr_text(const Body& body) {
  std::string text = "Series(len=" + std::to_string(body.size());
  if (body.size() > 0) {
    const RecordedSeriesView view = view_of(body);
    text += ", first=" + format_rfc3339(recorded_instant(view.times.front()), 0) +
            ", last=" + format_rfc3339(recorded_instant(view.times.back()), 0);
  }
  text += ", decimals=" + std::to_string(body.decimals);
  if (body.history) text += ", history=" + std::to_string(*body.history) + "s";
  return text + ")";
}

// ---- building -----------------------------------------------------------------------------------

Result<uint32_t> to_decimals(PyObject* object) {
  // Accepts an int or any object with __index__; PyNumber_Index may run that caller code.
  if (!PyLong_Check(object) && !PyIndex_Check(object)) {
    return Unexpected(python_error(PyExc_TypeError, decimals_message(type_name_of(object))));
  }
  PyRef integer = PyRef::steal(PyNumber_Index(object));
  if (!integer) return Unexpected(fetch_python_error());
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(integer.get(), &overflow);
  // -1 is also a valid result, so only a pending error marks a failure.
  if (value == -1 && PyErr_Occurred()) return Unexpected(fetch_python_error());
  // 29, -1 and 10**30 (which only sets overflow) all land here; the message shows the value's
  // digits through str().
  if (overflow != 0 || value < 0 || value > kMaxDecimals) {
    PyRef text = PyRef::steal(PyObject_Str(integer.get()));
    const char* digits = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
    if (digits == nullptr) return Unexpected(fetch_python_error());
    return Unexpected(python_error(PyExc_ValueError, decimals_message(digits)));
  }
  return static_cast<uint32_t>(value);
}

// The new series is empty: storage null, no history and nothing dropped; callers set history
// themselves.
Result<PyRef> new_series(uint32_t decimals) {
  PyTypeObject* type = VORELM_TRY(series_type());
  SeriesObject* object = VORELM_TRY(allocate_object<SeriesObject>(type));
  object->body.decimals = decimals;
  return PyRef::steal(reinterpret_cast<PyObject*>(object));
}

// Drops the points that a bounded history no longer keeps: those more than `history`
// seconds before the last. Memory is reclaimed when the points next move.
void drop_old_points(Body& body) {
  // Example: history 60 and a last point at 1000 give cutoff 940; points at 930 and 935 are
  // dropped (last_dropped becomes 935) and the point at 940 is kept. Only points.begin moves; the
  // storage is not touched.
  if (!body.history || body.size() == 0) return;
  const uint32_t* times = storage_of(body)->times;
  const uint32_t last = times[body.points.end - 1];
  // A last time below the history would underflow the cutoff, and no point can be older than time
  // 0 minus nothing.
  if (last < *body.history) return;
  // The loop stops at the last point at the latest, since its time is at least the cutoff.
  const uint32_t cutoff = last - *body.history;
  while (times[body.points.begin] < cutoff) body.last_dropped = times[body.points.begin++];
}

// Adds points already converted; all of them or none. Nothing between the room made
// and the points written runs Python code, so no other thread can claim the same room.
Result<void> add_points(Body& body, std::span<const uint32_t> times, std::span<const int64_t> values) {
  // Checked before anything changes, so a refused batch leaves the series as it was.
  VORELM_TRY(check_increasing(times, last_time(body)));
  if (times.empty()) return {};
  // May replace body.storage and move points to new memory, hence storage_of is read only
  // afterwards.
  VORELM_TRY(reserve_points(body.storage, body.points, times.size()));
  SeriesStorageObject* storage = storage_of(body);
  std::memcpy(storage->times + body.points.end, times.data(), times.size_bytes());
  std::memcpy(storage->values + body.points.end, values.data(), values.size_bytes());
  body.points.end += times.size();
  // Recording the new length in the storage marks the room as taken, so a copy sharing it sees
  // storage->length differ from its own end and reserves elsewhere.
  storage->length = body.points.end;
  drop_old_points(body);
  return {};
}

// ---- arrays and state ----------------------------------------------------------------------------

// A read-only array over the first `size` items at `data`, keeping `owner` alive. The
// array cannot be made writeable again: its base offers no writable buffer.
Result<PyRef> read_only_array(int type_number, void* data, size_t size, PyObject* owner) {
  // Fails before any array is made when NumPy cannot be loaded.
  VORELM_TRY(ensure_numpy());
  npy_intp dimensions[1] = {static_cast<npy_intp>(size)};
  // An empty series may have no storage and null data, so NumPy's own empty array is used instead
  // of a wrapped pointer.
  if (size == 0) {
    PyRef empty = PyRef::steal(PyArray_SimpleNew(1, dimensions, type_number));
    if (!empty) return Unexpected(fetch_python_error());
    PyArray_CLEARFLAGS(reinterpret_cast<PyArrayObject*>(empty.get()), NPY_ARRAY_WRITEABLE);
    return empty;
  }
  // Wraps the memory without copying it; leaving NPY_ARRAY_WRITEABLE out of the flags makes the
  // array read-only.
  PyRef array = PyRef::steal(PyArray_NewFromDescr(&PyArray_Type, PyArray_DescrFromType(type_number), 1, dimensions,
                                                  nullptr, data, NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED, nullptr));
  if (!array) return Unexpected(fetch_python_error());
  // PyArray_SetBaseObject takes over one reference, hence Py_NewRef; the owner then lives as long
  // as the array does.
  if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array.get()), Py_NewRef(owner)) < 0) {
    return Unexpected(fetch_python_error());
  }
  return array;
}

// The stored state is little-endian whatever the machine, so that it reads anywhere.
template <class T>
PyRef little_endian_bytes(std::span<const T> items) {
  // On allocation failure the null result leaves the Python error set for the caller to fetch.
  PyRef bytes = PyRef::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(items.size_bytes())));
  if (!bytes) return bytes;
  char* out = PyBytes_AS_STRING(bytes.get());
  if constexpr (std::endian::native == std::endian::little) {
    if (!items.empty()) std::memcpy(out, items.data(), items.size_bytes());
  } else {
    // On a big-endian machine each item is swapped before it is copied out.
    for (size_t i = 0; i < items.size(); ++i) {
      const T swapped = std::byteswap(items[i]);
      std::memcpy(out + i * sizeof(T), &swapped, sizeof(T));
    }
  }
  return bytes;
}

template <class T>
std::vector<T> from_little_endian(const char* data, size_t count) {
  // The caller has already checked that `data` holds count items; the items are copied into owned
  // memory and swapped only on big-endian machines.
  std::vector<T> items(count);
  if (count > 0) std::memcpy(items.data(), data, count * sizeof(T));
  if constexpr (std::endian::native != std::endian::little) {
    for (T& item : items) item = std::byteswap(item);
  }
  return items;
}

// Lets a method return None through Result without creating an object.
Result<PyRef> none() { return PyRef::borrow(Py_None); }

// None, or a new int (a reference for Py_BuildValue's "N").
PyObject* optional_to_python(std::optional<uint32_t> value) {
  return value ? PyLong_FromUnsignedLong(*value) : Py_NewRef(Py_None);
}

// Accepts None or an int from 0 to 4294967295; a negative or larger int sets an error that is
// cleared and replaced, and any other type (bool passes as an int) gets the same ValueError.
Result<std::optional<uint32_t>> optional_time_from_state(PyObject* item) {
  if (item == Py_None) return std::optional<uint32_t>();
  if (PyLong_Check(item)) {
    const unsigned long long value = PyLong_AsUnsignedLongLong(item);
    if (!(value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) && value <= UINT32_MAX)
      return std::optional<uint32_t>(static_cast<uint32_t>(value));
    PyErr_Clear();
  }
  return Unexpected(python_error(PyExc_ValueError, state_history_message()));
}

// ---- methods ---------------------------------------------------------------------------------------

// Docstrings whose first line is also the signature the method binds its arguments by.
constexpr char kSeriesDoc[] =
    "Series(decimals, *, history=None, key=None, parameters=None)\n--\n\n"
    "An append-only recording of one simulator field: strictly increasing times (whole\n"
    "seconds since 1970-01-01 UTC, 0 to 4294967295) and int64 values at fixed decimals\n"
    "(0 to 28). Accepted by eval wherever an int64 tuple is, with the same results;\n"
    "checked when points are added, read in place when evaluated. A copy costs O(1): it shares\n"
    "the recorded points, and each appends on its own.\n\n"
    "history bounds what is kept: a datetime.timedelta, or the Expression and Condition objects\n"
    "the series serves (with key= the field's key text and parameters=), whose longest look-back\n"
    "it keeps; points older than that before the last point are dropped, and an evaluation that\n"
    "would read one raises MissingDataError.";
constexpr char kFromArraysDoc[] =
    "from_arrays(times, values, decimals)\n--\n\n"
    "A new series holding the points of two NumPy arrays or sequences of integers, checked once. Times may\n"
    "also be instants: datetime64, a DatetimeIndex, Arrow timestamps or datetimes, in whole seconds.";
constexpr char kFromFloatsDoc[] =
    "from_floats(times, values, decimals)\n--\n\n"
    "A new series holding float values, each rounded half to even at `decimals` digits (exactly, from its\n"
    "binary value); NaN and infinities are refused. Times as from_arrays takes them.";
constexpr char kAppendDoc[] =
    "append($self, time, value, /)\n--\n\n"
    "Adds one point: time in whole seconds since 1970-01-01 UTC (or an instant: an aware datetime, a pandas\n"
    "Timestamp, a numpy.datetime64), after the last time; value an int64 integer, the value times\n"
    "10 ** decimals.";
constexpr char kExtendDoc[] =
    "extend($self, times, values)\n--\n\n"
    "Adds the points of two NumPy arrays or sequences of integers: all of them, or none when any is\n"
    "refused.";
// The class name parsed from the constructor's signature line, passed to every method's signature.
constexpr std::string_view kClassName = text_signature(kSeriesDoc).name;

// The constructor's messages name the class alone ("Series() missing ..."), as they always have.
PyObject* series_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  // Parsed once, on the first call.
  static const MethodSignature signature(text_signature(kSeriesDoc));
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, kwargs));
    // decimals is refused before history is converted, since that conversion may call the lookback
    // methods of the objects it is given.
    const uint32_t decimals = VORELM_TRY(to_decimals(bound.get(0)));
    // Arguments 1 to 3 are history, key and parameters, in the order of the signature line.
    const std::optional<uint32_t> history = VORELM_TRY(to_history(bound.get(1), bound.get(2), bound.get(3)));
    PyRef series = VORELM_TRY(new_series(decimals));
    // Set on a still empty series, so nothing needs to be dropped yet.
    body_of(series.get()).history = history;
    return series;
  });
}

PyObject* series_from_arrays(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature(text_signature(kFromArraysDoc), kClassName);
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    const uint32_t decimals = VORELM_TRY(to_decimals(bound.get(2)));
    // The columns are converted and checked before the series exists, so a refused input creates
    // nothing.
    const PointColumns columns = VORELM_TRY(to_point_columns(bound.get(0), bound.get(1)));
    PyRef series = VORELM_TRY(new_series(decimals));
    VORELM_TRY(add_points(body_of(series.get()), columns.times(), columns.values()));
    return series;
  });
}

PyObject* series_from_floats(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature(text_signature(kFromFloatsDoc), kClassName);
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    const uint32_t decimals = VORELM_TRY(to_decimals(bound.get(2)));
    // from_floats hands decimals to the conversion, which rounds each float to that many digits.
    const PointColumns columns = VORELM_TRY(to_point_columns(bound.get(0), bound.get(1), decimals));
    PyRef series = VORELM_TRY(new_series(decimals));
    VORELM_TRY(add_points(body_of(series.get()), columns.times(), columns.values()));
    return series;
  });
}

// The hot path of a simulation: two exact ints that fit, a time past the last, and room
// that this series may write in place (its points end where the storage's do, see
// reserve_points). Nothing here runs caller code or can fail; anything else (and every
// error) takes the general path, which converts, checks and reports.
bool append_exact_ints(Body& body, PyObject* time_object, PyObject* value_object) {
  // Subclasses of int may run caller code, so only exact ints take this path.
  if (!PyLong_CheckExact(time_object) || !PyLong_CheckExact(value_object)) return false;
  int overflow = 0;
  const long long time = PyLong_AsLongLongAndOverflow(time_object, &overflow);
  // A time outside 0 to 4294967295 falls back, and the general path reports it.
  if (overflow != 0 || time < 0 || time > std::numeric_limits<uint32_t>::max()) return false;
  const long long value = PyLong_AsLongLongAndOverflow(value_object, &overflow);
  if (overflow != 0) return false;
  SeriesStorageObject* storage = storage_of(body);
  const size_t end = body.points.end;
  // Falls back when no storage exists yet, when another copy has written past this series' end
  // (length differs from end), or when the storage is full; each of these needs reserve_points.
  if (storage == nullptr || storage->length != end || end >= storage->capacity()) return false;
  // An out-of-order time falls back so that the general path raises the error.
  if (body.size() > 0 && static_cast<uint32_t>(time) <= storage->times[end - 1]) return false;
  storage->times[end] = static_cast<uint32_t>(time);
  storage->values[end] = value;
  // Advancing the storage's length together with the end claims the slot, as in add_points.
  storage->length = body.points.end = end + 1;
  drop_old_points(body);
  return true;
}

PyObject* series_append(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  // Returns a new reference to None, as a method result must be.
  if (nargs == 2 && append_exact_ints(body_of(self), args[0], args[1])) return Py_NewRef(Py_None);
  static const MethodSignature signature(text_signature(kAppendDoc), kClassName);
  return run_frame([&]() -> Result<PyRef> {
    // Only reached with a wrong argument count, so that binding reports it in the signature's
    // terms.
    if (nargs != 2) VORELM_TRY(bind_arguments(signature, args, nargs, nullptr));
    // Both conversions may run caller code (__index__), which may append to this very
    // series: the order is checked after them.
    const uint32_t time = VORELM_TRY(to_point_time(args[0]));
    const int64_t value = VORELM_TRY(to_point_value(args[1]));
    Body& body = body_of(self);
    // Read only after the conversions, so an append made by __index__ is taken into account.
    if (std::optional<uint32_t> last = last_time(body); last && time <= *last) {
      return Unexpected(time_not_increasing_error(time, *last));
    }
    // May move the points to new memory or to new storage not shared with copies.
    VORELM_TRY(reserve_points(body.storage, body.points, 1));
    SeriesStorageObject* storage = storage_of(body);
    storage->times[body.points.end] = time;
    storage->values[body.points.end] = value;
    storage->length = ++body.points.end;
    drop_old_points(body);
    return none();
  });
}

PyObject* series_extend(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature(text_signature(kExtendDoc), kClassName);
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    const PointColumns columns = VORELM_TRY(to_point_columns(bound.get(0), bound.get(1)));
    // add_points checks every time before writing, so any refused point leaves the series
    // unchanged.
    VORELM_TRY(add_points(body_of(self), columns.times(), columns.values()));
    return none();
  });
}

// Returns (type, (decimals,), state); unpickling calls Series(decimals) and then
// __setstate__(state). The state is (times, values), or (times, values, history, last dropped)
// when either is set; "N" takes over the new ints.
PyObject* series_reduce(PyObject* self, PyObject*) {
  return run_frame([&]() -> Result<PyRef> {
    const Body& body = body_of(self);
    const RecordedSeriesView view = view_of(body);
    PyRef times = little_endian_bytes(view.times);
    // values is built only if times was, and either failure leaves the error set for fetching.
    PyRef values = times ? little_endian_bytes(view.values) : PyRef();
    if (!values) return Unexpected(fetch_python_error());
    // A bounded history adds its length and the latest point dropped to the state.
    PyRef result = !body.history && !body.last_dropped
                       ? PyRef::steal(Py_BuildValue("O(I)(OO)", Py_TYPE(self), body.decimals, times.get(), values.get()))
                       : PyRef::steal(Py_BuildValue("O(I)(OONN)", Py_TYPE(self), body.decimals, times.get(),
                                                    values.get(), optional_to_python(body.history),
                                                    optional_to_python(body.last_dropped)));
    if (!result) return Unexpected(fetch_python_error());
    return result;
  });
}

PyObject* series_setstate(PyObject* self, PyObject* state) {
  return run_frame([&]() -> Result<PyRef> {
    Body& body = body_of(self);
    // The state is added to the points already there, so only a series without points may take it.
    if (body.size() != 0) return Unexpected(python_error(PyExc_ValueError, state_on_recorded_series_message()));
    if (!PyTuple_Check(state) || (PyTuple_GET_SIZE(state) != 2 && PyTuple_GET_SIZE(state) != 4) ||
        !PyBytes_Check(PyTuple_GET_ITEM(state, 0)) || !PyBytes_Check(PyTuple_GET_ITEM(state, 1))) {
      return Unexpected(python_error(PyExc_TypeError, state_shape_message(state)));
    }
    std::optional<uint32_t> history, last_dropped;
    if (PyTuple_GET_SIZE(state) == 4) {
      history = VORELM_TRY(optional_time_from_state(PyTuple_GET_ITEM(state, 2)));
      last_dropped = VORELM_TRY(optional_time_from_state(PyTuple_GET_ITEM(state, 3)));
    }
    PyObject* times = PyTuple_GET_ITEM(state, 0);
    PyObject* values = PyTuple_GET_ITEM(state, 1);
    const auto times_bytes = static_cast<size_t>(PyBytes_GET_SIZE(times));
    const auto values_bytes = static_cast<size_t>(PyBytes_GET_SIZE(values));
    // Example: 12 bytes of times give 3 points, so values must be 24 bytes; 13 bytes of times fail
    // the remainder check.
    const size_t count = times_bytes / sizeof(uint32_t);
    if (times_bytes % sizeof(uint32_t) != 0 || values_bytes != count * sizeof(int64_t)) {
      return Unexpected(python_error(PyExc_ValueError, state_sizes_message(times_bytes, values_bytes)));
    }
    const std::vector<uint32_t> decoded_times = from_little_endian<uint32_t>(PyBytes_AS_STRING(times), count);
    const std::vector<int64_t> decoded_values = from_little_endian<int64_t>(PyBytes_AS_STRING(values), count);
    // history is still unset here, so add_points drops nothing; the restored bound is applied once
    // the points are in.
    VORELM_TRY(add_points(body, decoded_times, decoded_values));
    body.history = history;  // only once the points are in: a refused state changes nothing
    body.last_dropped = last_dropped;
    // last_dropped comes from the state and is overwritten only when this call drops more points.
    drop_old_points(body);
    return none();
  });
}

// Points never change, so a copy and a deep copy are the same: a new series over the
// same memory, which each of them appends to on its own (see series_storage.h).
PyObject* series_copy(PyObject* self, PyObject*) {
  return run_frame([&]() -> Result<PyRef> {
    const Body& body = body_of(self);
    PyRef copy = VORELM_TRY(new_series(body.decimals));
    // Copies the storage reference, span, decimals, history and last_dropped; the decimals set by
    // new_series is simply overwritten with the same value.
    body_of(copy.get()) = body;
    return copy;
  });
}

// The memo is ignored: a deep copy shares the points as a plain copy does.
PyObject* series_deepcopy(PyObject* self, PyObject*) { return series_copy(self, nullptr); }

Py_ssize_t series_length(PyObject* self) { return static_cast<Py_ssize_t>(body_of(self).size()); }

PyObject* series_repr(PyObject* self) {
  return run_frame([&]() -> Result<PyRef> {
    PyRef text = new_text(repr_text(body_of(self)));
    if (!text) return Unexpected(fetch_python_error());
    return text;
  });
}

// Counts the whole capacity of the shared storage, so each copy reports it in full.
PyObject* series_sizeof(PyObject* self, PyObject*) {
  const SeriesStorageObject* storage = storage_of(body_of(self));
  size_t bytes = sizeof(SeriesObject);
  if (storage != nullptr) {
    bytes += storage->times_capacity * sizeof(uint32_t) + storage->values_capacity * sizeof(int64_t);
  }
  return PyLong_FromSize_t(bytes);
}

PyObject* series_decimals(PyObject* self, void*) { return PyLong_FromUnsignedLong(body_of(self).decimals); }

PyObject* points_getter(PyObject* self, bool times) {
  return run_frame([&]() -> Result<PyRef> {
    const Body& body = body_of(self);
    const RecordedSeriesView view = view_of(body);
    // The array covers body.size() items at the time of the call, and appends write only past
    // them; its base is the storage, so the array stays valid even after the series moves to new
    // memory. The const_cast is needed because NumPy takes void*, but the array is read-only.
    if (times) return read_only_array(NPY_UINT32, const_cast<uint32_t*>(view.times.data()), body.size(), body.storage.get());
    return read_only_array(NPY_INT64, const_cast<int64_t*>(view.values.data()), body.size(), body.storage.get());
  });
}

PyObject* series_times(PyObject* self, void*) { return points_getter(self, true); }
PyObject* series_values(PyObject* self, void*) { return points_getter(self, false); }

template <class Method>
PyCFunction as_function(Method method) {
  // Casts through a plain function pointer type; the METH_ flags in the table tell Python each
  // function's real signature.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(method));
}

PyMethodDef series_methods[] = {
    {"append", as_function(series_append), METH_FASTCALL, kAppendDoc},
    {"extend", as_function(series_extend), METH_FASTCALL | METH_KEYWORDS, kExtendDoc},
    {"from_arrays", as_function(series_from_arrays), METH_FASTCALL | METH_KEYWORDS | METH_STATIC, kFromArraysDoc},
    {"from_floats", as_function(series_from_floats), METH_FASTCALL | METH_KEYWORDS | METH_STATIC, kFromFloatsDoc},
    {"__reduce__", series_reduce, METH_NOARGS, "__reduce__($self)\n--\n\n"},
    {"__setstate__", series_setstate, METH_O, "__setstate__($self, state, /)\n--\n\n"},
    {"__copy__", series_copy, METH_NOARGS, "__copy__($self)\n--\n\n"},
    {"__deepcopy__", series_deepcopy, METH_O, "__deepcopy__($self, memo, /)\n--\n\n"},
    {"__sizeof__", series_sizeof, METH_NOARGS, "__sizeof__($self)\n--\n\n"},
    VORELM_DISPLAY_METHODS,
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef series_getset[] = {
    {"decimals", series_decimals, nullptr, const_cast<char*>("The number of decimals of every value."), nullptr},
    {"times", series_times, nullptr,
     const_cast<char*>("The recorded times (uint32), read-only and without a copy; later appends leave it unchanged."),
     nullptr},
    {"values", series_values, nullptr,
     const_cast<char*>("The recorded values (int64), read-only and without a copy; later appends leave it unchanged."),
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot series_slots[] = {
    {Py_tp_doc, const_cast<char*>(kSeriesDoc)},
    {Py_tp_new, reinterpret_cast<void*>(series_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(deallocate_object<SeriesObject>)},
    {Py_tp_repr, reinterpret_cast<void*>(series_repr)},
    {Py_tp_methods, series_methods},
    {Py_tp_getset, series_getset},
    {Py_sq_length, reinterpret_cast<void*>(series_length)},
    {0, nullptr},
};

// Final: evaluation recognises a series by its exact type.
PyType_Spec series_spec = {
    "vorelm.Series",
    sizeof(SeriesObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    series_slots,
};

}  // namespace

// Created on the first call and cached in the module state.
Result<PyTypeObject*> series_type() { return create_type_once(module_state().series_type, series_spec); }

std::optional<SeriesPoints> series_points(PyObject* object) {
  PyTypeObject* type = module_state().series_type;
  // A null type means no Series has been made, so the object cannot be one; the exact-type test
  // matches the type being final.
  if (type == nullptr || Py_TYPE(object) != type) return std::nullopt;
  const Body& body = body_of(object);
  std::optional<DroppedHistory> dropped;
  if (body.last_dropped) dropped = DroppedHistory{*body.last_dropped};
  // owner is the storage, null for an empty series, and keeps the viewed memory alive after the
  // series itself grows.
  return SeriesPoints{view_of(body), body.storage, dropped};
}

}  // namespace vorelm
