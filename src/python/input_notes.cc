/*
 * Builds the notes attached to errors about malformed timeseries input. Each function takes an
 * error, appends notes describing what was received and, where the right change is clear, a
 * one-line Python fix. Objects are inspected through attribute lookups and type names rather than
 * through NumPy or pandas calls. A failed lookup is cleared and treated as absent, so building
 * notes leaves the original error in place. with_shape_notes handles a whole entry, and the other
 * functions handle narrower faults: disorder, object elements, single points, Series columns and
 * Series growth.
 */
#include "input_notes.h"

#include <cmath>
#include <optional>
#include <vector>

#include "support/time.h"

#include "python_error.h"

namespace vorelm {

namespace {

// The note for input that must be a series, chosen by with_shape_notes when series is true.
constexpr std::string_view kExpectedSeries =
    "expected: a tuple (times, values, decimals): times a 1-dimensional numpy array of uint32 (seconds since "
    "1970-01-01 UTC, strictly increasing), values a 1-dimensional numpy array of int64 (or of dtype object "
    "holding Python ints) of the same length, decimals an int from 0 to 4294967295 (point i is values[i] / "
    "10**decimals)";

// The note for input that may also be a single number, in which case the last value of a series is
// read.
constexpr std::string_view kExpectedInstant =
    "expected: a number (an int, a decimal.Decimal or a str such as '1.5'), or a tuple (times, values, "
    "decimals) whose last value is used: times a 1-dimensional numpy array of uint32, values of int64 (or of "
    "dtype object holding Python ints), decimals an int from 0 to 4294967295";

// Every "fix: " note is one line of Python over the names the message uses (times, values,
// decimals, entry; time, value and series for a Series), with a comment after "#": run on
// the input that was refused, it gives input that is accepted, with the same points.
constexpr std::string_view kScaleFloats =
    "values = np.round(values * 10**6).astype(np.int64); decimals += 6  # floats scaled to integers, "
    "with 6 more decimal digits";

// The stable argsort keeps equal times in their input order, so the keep mask retains the first
// point at each time and drops the later repeats.
constexpr std::string_view kOrderFix =
    "fix: order = np.argsort(times, kind='stable'); times, values = times[order], values[order]; "
    "keep = np.r_[True, np.diff(times) > 0]; times, values = times[keep], values[keep]  # sorted, and the "
    "first point of each repeated time kept";

// 2000-01-01 and 2100-01-01 in seconds since 1970: simulations of on-chain protocols run between.
constexpr uint32_t kYear2000 = 946'684'800;
constexpr uint32_t kYear2100 = 4'102'444'800;

// Adds one note to the error's help and hands the error back, so calls can be chained.
Error with_note(Error error, std::string text) { return std::move(error).with_help(ErrorHelp::Note{std::move(text)}); }

// str(getattr(object, name)), or empty when there is none.
std::string attribute_text(PyObject* object, const char* name) {
  // Any failure, whether the attribute is missing, str raises, or the text cannot be encoded, is
  // cleared and gives an empty string, which callers read as unknown.
  PyRef value = PyRef::steal(PyObject_GetAttrString(object, name));
  if (!value) {
    PyErr_Clear();
    return std::string();
  }
  PyRef text = PyRef::steal(PyObject_Str(value.get()));
  Py_ssize_t size = 0;
  const char* data = text ? PyUnicode_AsUTF8AndSize(text.get(), &size) : nullptr;
  if (data == nullptr) {
    PyErr_Clear();
    return std::string();
  }
  return std::string(data, static_cast<size_t>(size));
}

std::string type_name(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  std::string module = attribute_text(reinterpret_cast<PyObject*>(type), "__module__");
  std::string name = attribute_text(reinterpret_cast<PyObject*>(type), "__qualname__");
  // Falls back to tp_name when __qualname__ cannot be read. The builtins module is left out, so
  // built-in types read as "float" or "tuple".
  if (name.empty()) name = type->tp_name;
  return module.empty() || module == "builtins" ? name : module + "." + name;
}

// The match is on the exact type name, with no NumPy import, so a subclass of ndarray does not
// match.
bool is_ndarray(PyObject* object) { return type_name(object) == "numpy.ndarray"; }

// Any type whose module path starts with "pandas." counts, such as Series or DataFrame.
bool is_pandas(PyObject* object) { return type_name(object).starts_with("pandas."); }

// The dtype's kind letter ("i", "u", "f", "M", "O", ...), or empty.
std::string dtype_kind(PyObject* array) {
  PyRef dtype = PyRef::steal(PyObject_GetAttrString(array, "dtype"));
  if (!dtype) {
    PyErr_Clear();
    return std::string();
  }
  return attribute_text(dtype.get(), "kind");
}

bool is_contiguous(PyObject* array) {
  PyRef flags = PyRef::steal(PyObject_GetAttrString(array, "flags"));
  if (!flags) {
    PyErr_Clear();
    // When flags cannot be read, the array is taken as contiguous so that no contiguity note is
    // added. Only the text "False" counts as not contiguous.
    return true;
  }
  return attribute_text(flags.get(), "c_contiguous") != "False";
}

// "numpy.ndarray of dtype int64, shape (3,), not contiguous (strides (16,))", "float 0.5".
std::string describe(PyObject* object) {
  std::string out = type_name(object);
  const std::string dtype = attribute_text(object, "dtype");
  if (!dtype.empty()) out += " of dtype " + dtype;
  if (is_ndarray(object)) {
    out += ", shape " + attribute_text(object, "shape");
    if (!is_contiguous(object)) out += ", not contiguous (strides " + attribute_text(object, "strides") + ")";
  } else if (PyTuple_Check(object)) {
    out += " of " + std::to_string(PyTuple_GET_SIZE(object)) + " items";
  } else if (PyFloat_Check(object) || object == Py_None) {
    PyRef text = PyRef::steal(PyObject_Repr(object));
    const char* data = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
    if (data != nullptr) out += " " + std::string(data);
    // Clears any error left by repr or by encoding, whether or not the text was obtained.
    PyErr_Clear();
  }
  return out;
}

// The fix for one item of the tuple, or empty when the item is as expected (or when no
// line could fix it without guessing).
std::string times_fix(PyObject* times) {
  const std::string kind = dtype_kind(times);
  // Naive datetimes are read as UTC, aware ones converted to it, by NumPy and pandas alike.
  if (kind == "M") return "times = np.asarray(times, dtype='datetime64[s]').astype(np.uint32)";
  // Anything other than a 1-dimensional uint32 ndarray gets a cast. ".ravel()" is added only for
  // an ndarray of another rank.
  if (!is_ndarray(times) || kind != "u" || attribute_text(times, "dtype") != "uint32" ||
      attribute_text(times, "ndim") != "1")
    return "times = np.asarray(times, dtype=np.uint32)" +
           std::string(attribute_text(times, "ndim") != "1" && is_ndarray(times) ? ".ravel()" : "");
  return std::string();
}

std::string values_fix(PyObject* values) {
  const std::string kind = dtype_kind(values);
  // Float values are scaled rather than cast, because a plain cast would drop their fractions.
  if (kind == "f") return std::string(kScaleFloats);
  // An ndarray of object dtype passes this test, and its elements are checked later by
  // with_element_notes.
  if (!is_ndarray(values) || (kind != "O" && attribute_text(values, "dtype") != "int64") ||
      attribute_text(values, "ndim") != "1")
    return "values = np.asarray(values, dtype=np.int64)";
  return std::string();
}

// An integral float is the count that was meant; any other count only the caller knows.
std::string decimals_fix(PyObject* decimals) {
  if (!PyFloat_Check(decimals)) return std::string();
  const double value = PyFloat_AS_DOUBLE(decimals);
  // For example, 6.0 gives "decimals = int(decimals)", while 6.5, -1.0 or 5e9 give no fix.
  if (value >= 0 && value <= 4294967295.0 && value == std::floor(value)) return "decimals = int(decimals)";
  return std::string();
}

}  // namespace

std::optional<std::string> unit_mistake_note(uint32_t time) {
  // Times inside the expected span give no note. For example, 1700000000 falls between 2000 and
  // 2100, while 1700000 falls before 2000 and gets the unit note.
  if (time >= kYear2000 && time < kYear2100) return std::nullopt;
  const std::string moment = format_rfc3339_shortest(UtcInstant{static_cast<int64_t>(time), 0});
  return "the time " + std::to_string(time) + " is " + moment + ", " + (time < kYear2000 ? "before 2000" : "after 2100") +
         ": times are whole seconds since 1970-01-01 UTC, and times like these usually come from another unit "
         "(milliseconds or nanoseconds cut to 32 bits, or steps, hours or days counted from the run's start); "
         "convert them to seconds since 1970, e.g. datetime64 times with times.astype('datetime64[s]').astype(np.uint32)";
}

Error with_shape_notes(Error error, PyObject* entry, std::string_view key, bool series) {
  // The description of the received entry is always the first note.
  error = with_note(std::move(error), "received under key '" + std::string(key) + "': " + describe(entry));
  std::vector<std::string> fixes;
  if (PyTuple_Check(entry) && PyTuple_GET_SIZE(entry) == 3) {
    std::string items;
    const char* names[] = {"times", "values", "decimals"};
    for (Py_ssize_t i = 0; i < 3; ++i) items += std::string(i > 0 ? "\n" : "") + "  " + names[i] + ": " + describe(PyTuple_GET_ITEM(entry, i));
    error = with_note(std::move(error), "the tuple holds\n" + items);
    // The decimal count first: the scaling of float values adds to it.
    for (const std::string& fix : {times_fix(PyTuple_GET_ITEM(entry, 0)), decimals_fix(PyTuple_GET_ITEM(entry, 2)),
                                   values_fix(PyTuple_GET_ITEM(entry, 1))})
      if (!fix.empty()) fixes.push_back("fix: " + fix);
  } else if (PyList_Check(entry) && PyList_GET_SIZE(entry) == 3) {
    fixes.push_back("fix: entry = tuple(entry)  # a tuple, not a list");
  } else if (PyTuple_Check(entry) || PyList_Check(entry)) {
    fixes.push_back("pass a tuple of exactly three items: (times, values, decimals)");
  } else if (is_pandas(entry)) {
    fixes.push_back(
        "a pandas Series is read when indexed by its instants (floats with decimals=6 given to eval), and a "
        "DataFrame in place of the whole timeseries dict");
  } else if (is_ndarray(entry)) {
    fixes.push_back("an array alone has no times: pass (times, values, decimals)");
  } else if (PyFloat_Check(entry) || entry == Py_None) {
    fixes.push_back(series ? "a series is needed here: pass (times, values, decimals)"
                           : "pass a number: None has no decimal value");
  } else if (series) {
    fixes.push_back("a series is needed here, not a single value: pass (times, values, decimals)");
  }
  // The notes come out in this order: what was received, the tuple's contents, the expected shape,
  // then the fixes.
  error = with_note(std::move(error), std::string(series ? kExpectedSeries : kExpectedInstant));
  for (const std::string& fix : fixes) error = with_note(std::move(error), fix);
  return error;
}

// role names both the received object and the variable in the fix line, such as "times" or
// "values".
Error with_contiguity_notes(Error error, PyObject* array, std::string_view key, std::string_view role) {
  error = with_note(std::move(error), "received " + std::string(role) + " under key '" + std::string(key) +
                                          "': " + describe(array) + "; a strided view such as a[::60] is not read");
  return with_note(std::move(error), "fix: " + std::string(role) + " = np.ascontiguousarray(" + std::string(role) + ")");
}

// Requires index of at least 1, since the note names times[index - 1].
Error with_order_notes(Error error, std::string_view key, std::size_t index, uint32_t before, uint32_t at) {
  const std::string where = "times[" + std::to_string(index) + "] = " + std::to_string(at);
  const std::string previous = "times[" + std::to_string(index - 1) + "] = " + std::to_string(before);
  std::string note = "under key '" + std::string(key) + "', ";
  // Equal neighbours mean a repeated time, while a smaller time means the times go backwards.
  note += at == before ? where + " repeats " + previous + ": a repeated time is the fault; each time appears once"
                       : where + " comes before " + previous + ": times must strictly increase";
  error = with_note(std::move(error), std::move(note));
  // Sorting and dropping repeats would keep a handful of points of times in the wrong unit.
  if (std::optional<std::string> unit = unit_mistake_note(at)) return with_note(std::move(error), std::move(*unit));
  return with_note(std::move(error), std::string(kOrderFix));
}

Error with_element_notes(Error error, std::string_view key, PyObject* element) {
  error = with_note(std::move(error), "the values array of key '" + std::string(key) +
                                          "' has dtype object, so every element must be a Python int");
  // Floats and Decimals in an object array are converted to float64 first, then scaled by 10**6
  // like float values.
  if (PyFloat_Check(element) || type_name(element) == "decimal.Decimal")
    return with_note(std::move(error), "fix: values = np.round(values.astype(np.float64) * 10**6).astype(np.int64); "
                                       "decimals += 6  # numbers scaled to integers, with 6 more decimal digits");
  if (PyUnicode_Check(element)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(element, &size);
    if (data == nullptr) PyErr_Clear();
    const std::string_view text = data ? std::string_view(data, static_cast<size_t>(size)) : std::string_view();
    // An optional leading sign is skipped and the rest must be all digits. So "-12" gets the int
    // fix, while "1.5", "-" or "" get none.
    const size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string_view::npos)
      return with_note(std::move(error), "fix: values = np.array([int(v) for v in values], dtype=object)  # texts "
                                         "of integers read as integers");
  }
  // Any other element type gets only the dtype note.
  return error;
}

Error with_point_notes(Error error, PyObject* received, bool time) {
  if (!time) {
    // For a value point, only floats and Decimals get a fix, which rounds to the Series' own count
    // of decimals.
    if (!PyFloat_Check(received) && type_name(received) != "decimal.Decimal") return error;
    return with_note(std::move(error), "fix: value = round(value * 10**series.decimals)  # a Series holds "
                                       "integers at its count of decimal digits");
  }
  if (type_name(received) == "datetime.datetime") {
    PyRef zone = PyRef::steal(PyObject_GetAttrString(received, "tzinfo"));
    if (!zone) PyErr_Clear();
    // A missing or None tzinfo means the datetime is naive, so it is labelled as UTC rather than
    // converted.
    const bool naive = !zone || zone.get() == Py_None;
    return with_note(std::move(error), naive ? "fix: time = time.replace(tzinfo=datetime.timezone.utc)  # a naive "
                                               "time read as UTC"
                                             : "fix: time = time.astimezone(datetime.timezone.utc)");
  }
  // A float time is truncated to whole seconds.
  if (PyFloat_Check(received)) return with_note(std::move(error), "fix: time = int(time)  # whole seconds since 1970");
  // Any other time type gets only a reminder of the unit.
  return with_note(std::move(error), "times are whole seconds since 1970-01-01 UTC");
}

Error with_column_notes(Error error, PyObject* column, bool times) {
  std::string fix = times ? times_fix(column) : values_fix(column);
  if (fix.empty()) return error;
  // For a Series column, float values are scaled by the Series' own decimals rather than by adding
  // 6.
  if (!times && dtype_kind(column) == "f")
    fix = "values = np.round(values * 10**decimals).astype(np.int64)  # decimals: the Series' count of decimal digits";
  return with_note(std::move(error), "fix: " + fix);
}

Error with_series_order_notes(Error error, bool past_last, uint32_t time) {
  // A time outside 2000 to 2100 gets the unit note in place of either ordering advice.
  if (std::optional<std::string> unit = unit_mistake_note(time)) return with_note(std::move(error), std::move(*unit));
  // When past_last is false the sort fix applies. When it is true, the advice is to append only
  // later points or build a new Series.
  if (!past_last) return with_note(std::move(error), std::string(kOrderFix));
  return with_note(std::move(error),
                   "a Series only grows forward: add the points after its last time, or build a new one "
                   "with vorelm.Series.from_arrays(times, values, decimals)");
}

}  // namespace vorelm
