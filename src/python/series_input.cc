/*
 * Converts the times and values a caller offers to a Series into uint32 seconds and int64 values,
 * refusing rather than rounding anything that is not an integer in range. Single points go through
 * to_point_time and to_point_value. Columns go through to_column, which reads a contiguous native
 * array of the stored type in place and widens other integer arrays through int64 or uint64. It
 * converts sequences and object arrays item by item, and for times it also accepts instants.
 * to_point_columns converts times before values and then compares their lengths, while
 * check_increasing is a separate step run against the series' last time.
 */
#include "series_input.h"

#include <limits>
#include <string>

#include "conversions.h"
#include "eval/recorded_series.h"
#include "input_notes.h"
#include "instant_arrays.h"
#include "numpy_api.h"
#include "python_error.h"
#include "value_columns.h"

namespace vorelm {

namespace {

// ---- messages ------------------------------------------------------------------------------

// The longest repr a message quotes: an array offered as a time must not fill a screen.
constexpr size_t kReprLimit = 60;

// "float 1.5": the type and a short repr of what was received.
std::string received_text(PyObject* object) {
  std::string type_name = type_name_of(object);
  PyRef repr = PyRef::steal(PyObject_Repr(object));
  Py_ssize_t size = 0;
  const char* data = repr ? PyUnicode_AsUTF8AndSize(repr.get(), &size) : nullptr;
  // A repr that raises, or text that cannot be encoded, is not the error being reported: it is
  // cleared and only the type name is shown.
  if (data == nullptr) {
    PyErr_Clear();
    return type_name;
  }
  std::string shown(data, static_cast<size_t>(size));
  // A repr that shows where the object lives ("<object object at 0x7f...>") says nothing
  // the type name does not, and would make the message differ from run to run.
  if (shown.find(" at 0x") != std::string::npos) return type_name;
  // Example: a repr of 100 characters keeps its first 60 and gains "...", so a message never
  // quotes more than 63 characters of it.
  if (shown.size() > kReprLimit) shown = shown.substr(0, kReprLimit) + "...";
  return type_name + " " + shown;
}

// What a message calls one number: "time", "value", or a column item such as "times[3]".
struct PointName {
  std::string_view name;
  std::optional<size_t> index;

  // With name "times" and index 3 this gives "times[3]"; without an index it is just the name, as
  // for a single point.
  std::string text() const { return std::string(name) + (index ? "[" + std::to_string(*index) + "]" : ""); }
};

enum class Quantity { Time, Value };

std::string not_an_integer_message(const PointName& what, PyObject* received) {
  return what.text() + " must be an integer, got " + received_text(received);
}

// `integer` is the decimal text of the received number, so a number too large for any C integer is
// still quoted in full.
std::string out_of_range_message(const PointName& what, std::string_view integer, Quantity quantity) {
  return what.text() + " " + std::string(integer) + " is out of range: " +
         (quantity == Quantity::Time
              ? "times are whole seconds since 1970-01-01T00:00:00Z, from 0 to 4294967295"
              : "values are int64, from -9223372036854775808 to 9223372036854775807");
}

std::string column_type_message(std::string_view column, PyObject* received) {
  return std::string(column) + " must be a NumPy array or a sequence of integers, got " + received_text(received);
}

std::string column_dtype_message(std::string_view column, PyArrayObject* array) {
  PyRef dtype = PyRef::steal(PyObject_Str(reinterpret_cast<PyObject*>(PyArray_DESCR(array))));
  const char* name = dtype ? PyUnicode_AsUTF8(dtype.get()) : nullptr;
  if (name == nullptr) PyErr_Clear();
  return std::string(column) + " must hold integers, got an array of dtype " + (name ? name : "?");
}

std::string column_dimensions_message(std::string_view column, int dimensions) {
  return std::string(column) + " must be one-dimensional, got an array of " + std::to_string(dimensions) +
         " dimensions";
}

std::string length_mismatch_message(size_t times, size_t values) {
  return "times and values differ in length: " + std::to_string(times) + " times, " + std::to_string(values) +
         " values";
}

// `index` is at least 1 here, since check_increasing compares each time with the one before it.
std::string not_increasing_in_column_message(size_t index, uint32_t time, uint32_t previous) {
  return "times[" + std::to_string(index) + "] = " + std::to_string(time) + " does not increase: times[" +
         std::to_string(index - 1) + "] is " + std::to_string(previous);
}

std::string not_increasing_past_last_message(std::string_view what, uint32_t time, uint32_t last_time) {
  return std::string(what) + std::to_string(time) + " does not increase: the series' last time is " +
         std::to_string(last_time);
}

// ---- numbers -------------------------------------------------------------------------------

template <class T>
constexpr Quantity quantity_of() {
  // Time and value columns differ only in their C type, so the type alone picks the message
  // wording and notes: uint32_t for times, anything else for values.
  return std::is_same_v<T, uint32_t> ? Quantity::Time : Quantity::Value;
}

template <class T>
bool in_range(long long value) {
  // Example: for uint32_t, -1 and 4294967296 both fail and 4294967295 passes. The cast to unsigned
  // long long is made only after the sign test, so a negative value is never turned into a large
  // one.
  if constexpr (std::is_signed_v<T>) {
    return value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
  } else {
    return value >= 0 && static_cast<unsigned long long>(value) <= std::numeric_limits<T>::max();
  }
}

// An int as it is, anything else through __index__ (NumPy integers, bool); a float, a
// str or a Decimal is refused rather than rounded or parsed.
template <class T>
Result<T> to_integer(PyObject* object, const PointName& what) {
  PyRef integer;
  // An int, bool included as a subclass, is used as it is through a borrowed reference; only other
  // types pay for a call to __index__.
  if (PyLong_Check(object)) {
    integer = PyRef::borrow(object);
  } else if (PyIndex_Check(object)) {
    integer = PyRef::steal(PyNumber_Index(object));
    // An array of several items has __index__ too; its TypeError would not say what was wrong.
    if (!integer && !PyErr_ExceptionMatches(PyExc_TypeError)) return Unexpected(fetch_python_error());
    // A TypeError from __index__ is dropped in favour of the message below, which names the point
    // and quotes what was received.
    if (!integer) PyErr_Clear();
  }
  // Objects with no __index__ at all (float, str, Decimal) also arrive here, with `integer` null
  // and no error set.
  if (!integer) {
    return Unexpected(with_point_notes(python_error(PyExc_TypeError, not_an_integer_message(what, object)), object,
                                       quantity_of<T>() == Quantity::Time));
  }
  int overflow = 0;
  // Values beyond long long set `overflow` instead of raising; -1 with an error set means the
  // conversion itself failed.
  const long long value = PyLong_AsLongLongAndOverflow(integer.get(), &overflow);
  if (value == -1 && PyErr_Occurred()) return Unexpected(fetch_python_error());
  // An int64 value can only fail through overflow, while a time also fails below 0 or above
  // 4294967295. The message quotes str() of the number, e.g. "time 4294967296 is out of range:
  // ...".
  if (overflow != 0 || !in_range<T>(value)) {
    PyRef text = PyRef::steal(PyObject_Str(integer.get()));
    const char* digits = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
    if (digits == nullptr) return Unexpected(fetch_python_error());
    return Unexpected(python_error(PyExc_ValueError, out_of_range_message(what, digits, quantity_of<T>())));
  }
  return static_cast<T>(value);
}

// ---- columns -------------------------------------------------------------------------------

template <class T>
Result<std::span<const T>> sequence_column(PyObject* object, std::string_view column, std::vector<T>& converted) {
  // PySequence_Fast gives a list or tuple to index without further calls. Its own error text is
  // empty because a TypeError here is replaced by one naming the column.
  PyRef items = PyRef::steal(PySequence_Fast(object, ""));
  if (!items) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return Unexpected(fetch_python_error());
    PyErr_Clear();
    return Unexpected(python_error(PyExc_TypeError, column_type_message(column, object)));
  }
  // The returned span views `converted`, so it stays valid only while the caller's vector lives
  // and is not pushed to again.
  converted.reserve(static_cast<size_t>(PySequence_Fast_GET_SIZE(items.get())));
  VORELM_TRY(for_each_fast_item(items.get(), column, [&](PyObject* item, size_t i) -> Result<void> {
    // Each item is named by its position, so a bad third item is reported as "times[2]".
    converted.push_back(VORELM_TRY(to_integer<T>(item, PointName{column, i})));
    return {};
  }));
  return std::span<const T>(converted);
}

// Any other integer dtype, read through the widest type of its signedness.
template <class T>
Result<std::span<const T>> widened_column(PyArrayObject* array, std::string_view column, std::vector<T>& converted) {
  // Signed arrays go through int64 and unsigned ones through uint64, so no item changes value on
  // the way. The widened result is a 1-D C-contiguous array whose data can be indexed directly.
  const bool is_unsigned = PyArray_DESCR(array)->kind == 'u';
  PyRef wide = PyRef::steal(PyArray_FROMANY(reinterpret_cast<PyObject*>(array), is_unsigned ? NPY_UINT64 : NPY_INT64,
                                            1, 1, NPY_ARRAY_CARRAY_RO));
  if (!wide) return Unexpected(fetch_python_error());
  auto* wide_array = reinterpret_cast<PyArrayObject*>(wide.get());
  const auto size = static_cast<size_t>(PyArray_DIM(wide_array, 0));
  converted.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    long long value = 0;
    bool fits = true;
    if (is_unsigned) {
      const uint64_t item = static_cast<const uint64_t*>(PyArray_DATA(wide_array))[i];
      // A uint64 item above the long long maximum cannot be held in `value`, so it is reported
      // from its own digits before the cast matters.
      fits = item <= static_cast<uint64_t>(std::numeric_limits<long long>::max());
      value = static_cast<long long>(item);
      if (!fits) {
        return Unexpected(python_error(
            PyExc_ValueError, out_of_range_message(PointName{column, i}, std::to_string(item), quantity_of<T>())));
      }
    } else {
      value = static_cast<const int64_t*>(PyArray_DATA(wide_array))[i];
    }
    // Example: a uint64 item 5000000000 fits a long long but not a uint32 time, so it fails here
    // as "times[i] 5000000000 is out of range".
    if (!in_range<T>(value)) {
      return Unexpected(python_error(
          PyExc_ValueError, out_of_range_message(PointName{column, i}, std::to_string(value), quantity_of<T>())));
    }
    converted.push_back(static_cast<T>(value));
  }
  return std::span<const T>(converted);
}

// Times given as instants (datetime64, a DatetimeIndex, Arrow timestamps, datetimes)
// rather than as integer seconds.
bool holds_instants(PyObject* object) {
  // A NumPy array holds instants when its dtype kind is 'M' (datetime64).
  if (PyArray_Check(object)) return PyArray_DESCR(reinterpret_cast<PyArrayObject*>(object))->kind == 'M';
  if (is_instant_array(object)) return true;
  // For a list or tuple, only the first item is looked at. An empty one is not taken as instants
  // and goes on to the integer path, where it yields an empty column.
  if (!PyList_Check(object) && !PyTuple_Check(object)) return false;
  const Py_ssize_t size = PySequence_Fast_GET_SIZE(object);
  return size > 0 && is_instant_scalar(PySequence_Fast_GET_ITEM(object, 0));
}

// An array of exactly the stored type is read where it is, without a copy.
template <class T>
Result<std::span<const T>> to_column(PyObject* object, std::string_view column, std::vector<T>& converted,
                                     PyRef& held) {
  if constexpr (std::is_same_v<T, uint32_t>) {
    // Only time columns accept instants. They come back as an array of seconds that `held` keeps
    // alive while the span views its data.
    if (holds_instants(object)) {
      SecondTimes times = VORELM_TRY(to_second_times(object, column));
      held = std::move(times.array);
      return std::span<const T>(static_cast<const T*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(held.get()))),
                                times.size);
    }
  }
  // Anything that is not a NumPy array is read as a sequence of integers.
  if (!PyArray_Check(object)) return sequence_column<T>(object, column, converted);
  auto* array = reinterpret_cast<PyArrayObject*>(object);
  if (PyArray_NDIM(array) != 1) {
    return Unexpected(python_error(PyExc_ValueError, column_dimensions_message(column, PyArray_NDIM(array))));
  }
  const char kind = PyArray_DESCR(array)->kind;
  // An object array holds Python objects, so its items are converted one by one, like a list's.
  if (kind == 'O') return sequence_column<T>(object, column, converted);
  // Floats, bools, strings and every other non-integer dtype are refused with a TypeError rather
  // than cast.
  if (kind != 'i' && kind != 'u') {
    return Unexpected(with_column_notes(python_error(PyExc_TypeError, column_dtype_message(column, array)), object,
                                        quantity_of<T>() == Quantity::Time));
  }
  constexpr int stored = std::is_same_v<T, uint32_t> ? NPY_UINT32 : NPY_INT64;
  // Only an array whose element type equals the stored one, in native byte order, contiguous and
  // aligned, can be viewed directly as a span; `held` then keeps the caller's array alive. Any
  // other integer array, an int8 or a byte-swapped uint32 for instance, is copied through
  // widened_column.
  if (PyArray_EquivTypenums(PyArray_TYPE(array), stored) && PyArray_ISNOTSWAPPED(array) &&
      PyArray_IS_C_CONTIGUOUS(array) && PyArray_ISALIGNED(array)) {
    held = PyRef::borrow(object);
    return std::span<const T>(static_cast<const T*>(PyArray_DATA(array)), static_cast<size_t>(PyArray_DIM(array, 0)));
  }
  return widened_column<T>(array, column, converted);
}

}  // namespace

Result<uint32_t> to_point_time(PyObject* object) {
  // The PyLong test comes first, so an int, bool included, always takes the integer path and is
  // never read as an instant.
  if (!PyLong_Check(object) && is_instant_scalar(object)) {
    Result<uint32_t> time = to_second_time(object, "time");
    // Notes for a single point are added to the error from the instant conversion, as to_integer
    // adds them to its own errors.
    if (!time) return Unexpected(with_point_notes(std::move(time).error(), object, true));
    return time;
  }
  return to_integer<uint32_t>(object, PointName{"time", {}});
}

Result<int64_t> to_point_value(PyObject* object) { return to_integer<int64_t>(object, PointName{"value", {}}); }

Result<PointColumns> to_point_columns(PyObject* times, PyObject* values, std::optional<uint32_t> float_decimals) {
  // The NumPy C API must be loaded before any PyArray call below.
  VORELM_TRY(ensure_numpy());
  PointColumns columns;
  // Times are converted before values, so when both are bad the error names the times.
  columns.times_ = VORELM_TRY(to_column<uint32_t>(times, "times", columns.converted_times_, columns.held_times_));
  if (float_decimals) {
    // Floats rounded at the count; anything NumPy reads as numbers first becomes floats.
    PyRef doubles = PyRef::steal(PyArray_FROMANY(values, NPY_FLOAT64, 1, 1, NPY_ARRAY_CARRAY_RO));
    if (!doubles) return Unexpected(fetch_python_error());
    // The same count goes in both places of ColumnDecimals. The array handed back is read as int64
    // values, and `held_values_` keeps it alive under the span.
    ValueColumn column = VORELM_TRY(to_value_column(doubles.get(), ColumnDecimals{float_decimals, float_decimals}, "values"));
    columns.held_values_ = std::move(column.array);
    auto* array = reinterpret_cast<PyArrayObject*>(columns.held_values_.get());
    columns.values_ = std::span<const int64_t>(static_cast<const int64_t*>(PyArray_DATA(array)),
                                               static_cast<size_t>(PyArray_DIM(array, 0)));
  } else {
    columns.values_ = VORELM_TRY(to_column<int64_t>(values, "values", columns.converted_values_, columns.held_values_));
  }
  // Lengths are compared only after both columns are converted, so a conversion error takes
  // precedence over a mismatch.
  if (columns.times_.size() != columns.values_.size()) {
    return Unexpected(
        python_error(PyExc_ValueError, length_mismatch_message(columns.times_.size(), columns.values_.size())));
  }
  return columns;
}

Result<void> check_increasing(std::span<const uint32_t> times, std::optional<uint32_t> last_time) {
  // An empty column passes, even against a last time.
  if (times.empty()) return {};
  // Example: with last_time 10, a column starting at 10 fails with "times[0] = 10 does not
  // increase: the series' last time is 10", while one starting at 11 passes.
  if (last_time && times[0] <= *last_time) {
    return Unexpected(with_series_order_notes(
        python_error(PyExc_ValueError, not_increasing_past_last_message("times[0] = ", times[0], *last_time)), true,
        times[0]));
  }
  // The fast check answers the common case; the loop runs only after it fails, to find the first
  // offending index. Example: [5, 7, 7] reports "times[2] = 7 does not increase: times[1] is 7".
  if (times_strictly_increase(times)) return {};
  for (size_t i = 1; i < times.size(); ++i) {
    if (times[i] <= times[i - 1]) {
      return Unexpected(with_series_order_notes(
          python_error(PyExc_ValueError, not_increasing_in_column_message(i, times[i], times[i - 1])), false,
          times[i]));
    }
  }
  return {};
}

Error time_not_increasing_error(uint32_t time, uint32_t last_time) {
  // This is the same message form as for times[0], with "time " in front, and with the flag true
  // as in check_increasing's comparison against the last time.
  return with_series_order_notes(python_error(PyExc_ValueError, not_increasing_past_last_message("time ", time, last_time)),
                                 true, time);
}

}  // namespace vorelm
