#include "tuple_entry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "conversions.h"
#include "exceptions.h"
#include "input_notes.h"
#include "module_state.h"
#include "number/decimal.h"
#include "numpy_api.h"
#include "python_error.h"
#include "series.h"
#include "support/host_hooks.h"

namespace vorelm::entry_decoding {

// ---- messages ------------------------------------------------------------------------------

constexpr std::string_view kInt64Expectation = "(numpy.array of uint32, numpy.array of int64, uint32)";
constexpr std::string_view kObjectExpectation = "(numpy.array of uint32, numpy.array of BigInt, uint32)";

std::string undefined_key_message(std::string_view key) { return "Undefined key '" + std::string(key) + "'"; }

std::string mismatch_size_message(std::string_view key) {
  return "Mismatch times and values array size from key " + std::string(key);
}

std::string empty_series_message(std::string_view key) {
  return "Empty timeseries found from key " + std::string(key);
}

std::string no_scalar_shape_message(std::string_view key) {
  return "Cannot extract scalar or timeseries on key " + std::string(key) + "\nexpect a Decimal or " +
         std::string(kInt64Expectation) + " or " + std::string(kObjectExpectation);
}

std::string no_series_shape_message(std::string_view key, std::string_view int64_failure,
                                    std::string_view object_failure) {
  return "Cannot extract timeseries on key " + std::string(key) + "\nexpect " + std::string(kInt64Expectation) +
         " or " + std::string(kObjectExpectation) + "\n" + "\n" + std::string(int64_failure) + "\n" + "\n" +
         std::string(object_failure);
}

std::string extraction_prefix(Extraction extraction, std::string_view key) {
  const char* what = "";
  switch (extraction) {
    case Extraction::InstantInt64: what = "While extracting single value (int64 + decimal count)"; break;
    case Extraction::InstantObject: what = "While extracting single value (BigInt + decimal count)"; break;
    case Extraction::SeriesInt64: what = "While extracting timeseries (u32 times, i64 values, decimal count)"; break;
    case Extraction::SeriesObject:
      what = "While extracting timeseries (u32 times, BigInt values, decimal count)";
      break;
  }
  return std::string(what) + " from key '" + std::string(key) + "'";
}

std::string not_contiguous_slice_message(Extraction extraction, std::string_view key) {
  return extraction_prefix(extraction, key) + ": not contiguous slice";
}

std::string not_an_integer_message(Extraction extraction, std::string_view key, std::string_view failure) {
  return extraction_prefix(extraction, key) + ": cannot PyObject convert to BigInt: " + std::string(failure);
}

// An element that did not convert: a data error naming the failure, unless the
// failure must reach the caller as it is.
Error element_conversion_error(Extraction extraction, std::string_view key, Error failure) {
  if (must_pass_through(failure)) return failure;
  return data_error(DataErrorKind::InvalidDatatype, not_an_integer_message(extraction, key, failure.message()));
}

std::string times_not_contiguous_message() { return "The given array is not contiguous"; }

std::string building_series_context(std::string_view key) {
  return "While building timeseries for key '" + std::string(key) + "'";
}

std::string tuple_length_message(Py_ssize_t given) {
  return "expected tuple of length 3, but got tuple of length " + std::to_string(given);
}

std::string decimal_count_range_message() { return "decimal count must be an integer from 0 to 4294967295"; }

// Reported if caller code run during the decoding (an element's __index__) reshapes
// or retypes the arrays being read.
std::string arrays_changed_message(std::string_view key) {
  return "The arrays of key '" + std::string(key) + "' were changed while they were read";
}

// ---- NumPy -------------------------------------------------------------------------------------

std::string_view array_type_name(int type_number) {
  switch (type_number) {
    case NPY_UINT32: return "1-dimensional ndarray of uint32";
    case NPY_INT64: return "1-dimensional ndarray of int64";
    default: return "1-dimensional ndarray of object";
  }
}

// A one-dimensional array whose dtype NumPy treats as equivalent to `type_number`
// (same kind, size and native byte order).
bool is_vector_of(PyObject* object, int type_number) {
  if (!PyArray_Check(object)) return false;
  auto* array = reinterpret_cast<PyArrayObject*>(object);
  return PyArray_NDIM(array) == 1 && PyArray_EquivTypenums(PyArray_TYPE(array), type_number) &&
         PyArray_ISNOTSWAPPED(array);
}

Result<PyArrayObject*> to_vector_of(PyObject* object, int type_number) {
  if (!is_vector_of(object, type_number)) return Unexpected(conversion_error(object, array_type_name(type_number)));
  return reinterpret_cast<PyArrayObject*>(object);
}

// A contiguous one-dimensional array is read at a stride of one item.
bool is_contiguous(PyArrayObject* array) { return PyArray_IS_C_CONTIGUOUS(array); }

Result<uint32_t> to_decimal_count(PyObject* object) {
  PyRef integer = PyRef::steal(PyNumber_Index(object));
  if (!integer) return Unexpected(fetch_python_error());
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(integer.get(), &overflow);
  if (value == -1 && PyErr_Occurred()) return Unexpected(fetch_python_error());
  if (overflow != 0 || value < 0 || value > std::numeric_limits<uint32_t>::max()) {
    return Unexpected(python_error(PyExc_OverflowError, decimal_count_range_message()));
  }
  return static_cast<uint32_t>(value);
}

// The failure is the conversion's exception, whose "Type: message" text the series
// error embeds (unless it must pass through, see must_pass_through). The decimal count
// is converted first: its __index__ is caller code, which must not run between checking
// an array and reading it.
Result<TupleHead> convert_tuple_head(PyObject* entry) {
  VORELM_TRY(ensure_numpy());
  if (!PyTuple_Check(entry)) return Unexpected(conversion_error(entry, kTupleTypeName));
  Py_ssize_t length = PyTuple_GET_SIZE(entry);
  if (length != 3) return Unexpected(python_error(PyExc_ValueError, tuple_length_message(length)));
  uint32_t decimals = VORELM_TRY(to_decimal_count(PyTuple_GET_ITEM(entry, 2)));
  return TupleHead{PyTuple_GET_ITEM(entry, 0), PyTuple_GET_ITEM(entry, 1), decimals};
}

Result<TupleEntry> convert_tuple(const TupleHead& head, ValuesKind kind) {
  PyArrayObject* times = VORELM_TRY(to_vector_of(head.times, NPY_UINT32));
  PyArrayObject* values = VORELM_TRY(to_vector_of(head.values, kind == ValuesKind::Int64 ? NPY_INT64 : NPY_OBJECT));
  return TupleEntry{times, values, head.decimals, 0};
}

Result<void> check_sizes(TupleEntry& tuple, std::string_view key) {
  npy_intp times = PyArray_DIM(tuple.times, 0);
  npy_intp values = PyArray_DIM(tuple.values, 0);
  if (times != values) return Unexpected(data_error(DataErrorKind::MismatchDataSize, mismatch_size_message(key)));
  if (times == 0) return Unexpected(data_error(DataErrorKind::EmptyTimeseries, empty_series_message(key)));
  tuple.size = times;
  return {};
}

// ---- numbers -----------------------------------------------------------------------------------

uint64_t magnitude_of(int64_t value) {
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

Result<BoundedInteger> bound_integer(PyObject* integer) {
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(integer, &overflow);
  if (value == -1 && PyErr_Occurred()) return Unexpected(fetch_python_error());
  if (overflow == 0) return BoundedInteger{true, magnitude_of(value), value < 0};

  // Beyond 64 bits: compare with 2^96, then read the two 64-bit halves.
  // Kept for the life of the process once made; a creation that failed is tried again
  // by the next call instead of leaving the cache empty for good.
  ModuleState& state = module_state();
  if (state.two_pow_96 == nullptr) state.two_pow_96 = PyLong_FromString("79228162514264337593543950336", nullptr, 10);
  if (state.sixty_four == nullptr) state.sixty_four = PyLong_FromLong(64);
  if (state.two_pow_96 == nullptr || state.sixty_four == nullptr) return Unexpected(fetch_python_error());
  PyObject* two_pow_96 = state.two_pow_96;
  PyObject* sixty_four = state.sixty_four;
  PyRef absolute = PyRef::steal(PyNumber_Absolute(integer));
  if (!absolute) return Unexpected(fetch_python_error());
  int below = PyObject_RichCompareBool(absolute.get(), two_pow_96, Py_LT);
  if (below < 0) return Unexpected(fetch_python_error());
  if (below == 0) return BoundedInteger{false, 0, false};
  unsigned long long low = PyLong_AsUnsignedLongLongMask(absolute.get());
  if (low == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return Unexpected(fetch_python_error());
  PyRef high_part = PyRef::steal(PyNumber_Rshift(absolute.get(), sixty_four));
  if (!high_part) return Unexpected(fetch_python_error());
  unsigned long long high = PyLong_AsUnsignedLongLong(high_part.get());
  if (high == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return Unexpected(fetch_python_error());
  return BoundedInteger{true, (UInt128(high) << 64) | low, overflow < 0};
}

// An object-array element as a Python integer (ints as they are, anything else through
// __index__), or the conversion's exception.
Result<PyRef> to_python_integer(PyObject* element) {
  if (element == nullptr) element = Py_None;  // a never-filled object slot
  if (PyLong_Check(element)) return PyRef::borrow(element);
  PyRef integer = PyRef::steal(PyNumber_Index(element));
  if (!integer) return Unexpected(fetch_python_error());
  return integer;
}

Number bounded_to_number(const BoundedInteger& value, uint32_t decimals) {
  if (!value.representable) return Number::nan();
  return Number::from_optional(Decimal::from_magnitude_scaled(value.magnitude, value.negative, decimals));
}

double bounded_to_double(const BoundedInteger& value, uint32_t decimals) {
  if (!value.representable || decimals > Decimal::kMaxScale) return std::numeric_limits<double>::quiet_NaN();
  if ((value.magnitude >> 64) == 0) return Decimal::scaled_to_double(static_cast<uint64_t>(value.magnitude), value.negative, decimals);
  return Decimal::from_magnitude_scaled(value.magnitude, value.negative, decimals)->to_double();
}

// ---- instant values ----------------------------------------------------------------------------

// Whether a failed conversion may be taken as "not this shape" (see
// is_conversion_failure); clears the exception when it may.
bool clear_ordinary_exception() {
  PyObject* raised = PyErr_Occurred();
  if (raised == nullptr || !is_conversion_failure(raised)) return false;
  PyErr_Clear();
  return true;
}

// Shape 1: the interpreter's conversion to a signed 64-bit integer.
Result<std::optional<Number>> read_integer(PyObject* entry) {
  // Without __index__ (tuples, decimal.Decimal, str, float) the conversion can only fail
  // with a TypeError that would be cleared at once: skip raising it.
  if (!PyIndex_Check(entry)) return std::nullopt;
  long long value = PyLong_AsLongLong(entry);
  if (value == -1 && PyErr_Occurred()) {
    if (!clear_ordinary_exception()) return Unexpected(fetch_python_error());
    return std::nullopt;
  }
  return Number::normal(Decimal::from_int64(value));
}

// "NaN", "-inf", "Infinity", "sNaN": how Python writes the numbers that are not finite.
bool names_abnormal_number(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  std::string lower(text.size(), '\0');
  std::transform(text.begin(), text.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return lower == "nan" || lower == "snan" || lower == "inf" || lower == "infinity";
}

// Shape 2: str() read as a plain, then a scientific decimal.
Result<std::optional<Number>> read_text(PyObject* entry) {
  // A plain tuple's text starts with "(" and never reads; building it would render
  // whole arrays.
  if (PyTuple_CheckExact(entry)) return std::nullopt;
  PyRef text = PyRef::steal(PyObject_Str(entry));
  if (!text) {
    if (!clear_ordinary_exception()) return Unexpected(fetch_python_error());
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (data == nullptr) {
    if (!clear_ordinary_exception()) return Unexpected(fetch_python_error());
    return std::nullopt;
  }
  const std::string_view shown(data, static_cast<size_t>(size));
  Result<Decimal> decimal = Decimal::from_text(shown);
  if (decimal) return Number::normal(*decimal);
  // A number too large or too fine for a decimal, or a NaN or an infinity, is the abnormal
  // value here as it is inside a series.
  if (Decimal::has_decimal_shape(shown) || names_abnormal_number(shown)) return Number::nan();
  return std::nullopt;
}

Result<Number> last_int64_value(TupleEntry& tuple, std::string_view key) {
  VORELM_TRY(check_sizes(tuple, key));
  if (!is_contiguous(tuple.values)) {
    return Unexpected(
        with_contiguity_notes(data_error(DataErrorKind::InvalidDatatype, not_contiguous_slice_message(Extraction::InstantInt64, key)),
                              reinterpret_cast<PyObject*>(tuple.values), key, "values"));
  }
  int64_t last = read_item<int64_t>(static_cast<const char*>(PyArray_DATA(tuple.values)), tuple.size - 1);
  return Number::from_optional(Decimal::from_int64_scaled(last, tuple.decimals));
}

Result<Number> last_object_value(TupleEntry& tuple, std::string_view key) {
  VORELM_TRY(check_sizes(tuple, key));
  // Any layout: the last element is read through the array's stride.
  PyObject* element = *static_cast<PyObject**>(PyArray_GETPTR1(tuple.values, tuple.size - 1));
  PyRef held = PyRef::borrow(element);  // conversion runs caller code that may drop it from the array
  Result<PyRef> integer = to_python_integer(held.get());
  if (!integer) {
    Error error = element_conversion_error(Extraction::InstantObject, key, integer.error());
    return Unexpected(must_pass_through(integer.error()) ? std::move(error) : with_element_notes(std::move(error), key, held.get()));
  }
  BoundedInteger value = VORELM_TRY(bound_integer(integer->get()));
  return bounded_to_number(value, tuple.decimals);
}

// ---- series --------------------------------------------------------------------------------------

UtcInstant instant_of(uint32_t seconds) { return recorded_instant(seconds); }

// The whole-order check of a long times array runs without the interpreter lock: the
// caller holds the tuple, which keeps the array's memory (see SeriesEntry).
bool times_increase(std::span<const uint32_t> times) {
  UnlockedRegion unlocked(times.size() >= kUnlockedWorkMinimum);
  return times_strictly_increase(times);
}

// An int64 entry whose decoding cannot fail (aligned contiguous arrays, strictly
// increasing times), as a view of its arrays in place.
std::optional<RecordedSeriesView> in_place_view(const TupleEntry& tuple) {
  if (!is_contiguous(tuple.values) || !PyArray_ISALIGNED(tuple.values) || !is_contiguous(tuple.times) ||
      !PyArray_ISALIGNED(tuple.times)) {
    return std::nullopt;
  }
  const auto size = static_cast<size_t>(tuple.size);
  std::span<const uint32_t> times(static_cast<const uint32_t*>(PyArray_DATA(tuple.times)), size);
  if (!times_increase(times)) return std::nullopt;
  return RecordedSeriesView{times, std::span<const int64_t>(static_cast<const int64_t*>(PyArray_DATA(tuple.values)), size),
                            tuple.decimals};
}

// The points that `window` keeps, when the times array can be read in place and
// strictly increases; otherwise every point, so that decoding fails as it would without
// a window.
PointRange points_to_decode(const TupleEntry& tuple, const std::optional<SeriesWindow>& window) {
  PointRange all{0, static_cast<size_t>(tuple.size)};
  if (!window || !is_contiguous(tuple.times) || !PyArray_ISALIGNED(tuple.times)) return all;
  RecordedSeriesView times{
      std::span<const uint32_t>(static_cast<const uint32_t*>(PyArray_DATA(tuple.times)), all.end), {}, 0};
  if (!times_increase(times.times)) return all;
  return points_between(times, window->begin, window->end);
}

Result<std::vector<double>> int64_series_values(const TupleEntry& tuple, PointRange range, std::string_view key) {
  if (!is_contiguous(tuple.values)) {
    return Unexpected(
        with_contiguity_notes(data_error(DataErrorKind::InvalidDatatype, not_contiguous_slice_message(Extraction::SeriesInt64, key)),
                              reinterpret_cast<PyObject*>(tuple.values), key, "values"));
  }
  std::vector<double> values(range.size());
  const char* data = static_cast<const char*>(PyArray_DATA(tuple.values));
  if (PyArray_ISALIGNED(tuple.values)) {
    Decimal::scaled_to_doubles(reinterpret_cast<const int64_t*>(data) + range.begin, values.size(), tuple.decimals,
                               values.data());
    return values;
  }
  double* out = values.data();
  for (size_t i = range.begin; i < range.end; ++i) {
    int64_t v = read_item<int64_t>(data, static_cast<npy_intp>(i));
    *out++ = Decimal::scaled_to_double(magnitude_of(v), v < 0, tuple.decimals);
  }
  return values;
}

// Every element must be an integer, in order, even outside `range`; only those inside
// are converted to doubles. Element conversion may run caller code, so the array is
// re-read at each step rather than trusted from before.
Result<std::vector<double>> object_series_values(const TupleEntry& tuple, PointRange range, std::string_view key) {
  if (!is_contiguous(tuple.values)) {
    return Unexpected(
        with_contiguity_notes(data_error(DataErrorKind::InvalidDatatype, not_contiguous_slice_message(Extraction::SeriesObject, key)),
                              reinterpret_cast<PyObject*>(tuple.values), key, "values"));
  }
  std::vector<double> values(range.size());
  InterruptionPoll interruption;
  for (npy_intp i = 0; i < tuple.size; ++i) {
    VORELM_TRY(interruption.step());
    if (PyArray_DIM(tuple.values, 0) != tuple.size || !is_contiguous(tuple.values) ||
        PyArray_TYPE(tuple.values) != NPY_OBJECT) {
      return fail(arrays_changed_message(key));
    }
    PyRef element = PyRef::borrow(static_cast<PyObject**>(PyArray_DATA(tuple.values))[i]);
    const bool inside = static_cast<size_t>(i) >= range.begin && static_cast<size_t>(i) < range.end;
    if (element && PyLong_CheckExact(element.get()) && !inside) continue;
    Result<PyRef> integer = to_python_integer(element.get());
    if (!integer) {
      Error error = element_conversion_error(Extraction::SeriesObject, key, integer.error());
      return Unexpected(must_pass_through(integer.error()) ? std::move(error)
                                                           : with_element_notes(std::move(error), key, element.get()));
    }
    if (!inside) continue;
    BoundedInteger value = VORELM_TRY(bound_integer(integer->get()));
    values[static_cast<size_t>(i) - range.begin] = bounded_to_double(value, tuple.decimals);
  }
  return values;
}

Result<std::vector<UtcInstant>> series_instants(const TupleEntry& tuple, PointRange range, std::string_view key) {
  if (PyArray_DIM(tuple.times, 0) != tuple.size || !is_vector_of(reinterpret_cast<PyObject*>(tuple.times), NPY_UINT32)) {
    return fail(arrays_changed_message(key));
  }
  if (!is_contiguous(tuple.times)) {
    return Unexpected(with_contiguity_notes(Error(times_not_contiguous_message()),
                                            reinterpret_cast<PyObject*>(tuple.times), key, "times"));
  }
  std::vector<UtcInstant> instants(range.size());
  const char* data = static_cast<const char*>(PyArray_DATA(tuple.times));
  UtcInstant* out = instants.data();
  for (size_t i = range.begin; i < range.end; ++i) *out++ = instant_of(read_item<uint32_t>(data, static_cast<npy_intp>(i)));
  return instants;
}

// The order error with the first place where the (contiguous) times do not increase.
Error with_first_disorder(Error error, const TupleEntry& tuple, std::string_view key) {
  const char* times = static_cast<const char*>(PyArray_DATA(tuple.times));
  for (npy_intp i = 1; i < tuple.size; ++i) {
    const uint32_t before = read_item<uint32_t>(times, i - 1), at = read_item<uint32_t>(times, i);
    if (at <= before) return with_order_notes(std::move(error), key, static_cast<size_t>(i), before, at);
  }
  return error;
}

// The tuple in the first form that converts; the failure texts of both when none does,
// or the decimal count's failure when it must pass through.
Result<SeriesTuple> convert_either_form(PyObject* entry, std::string_view key) {
  const Result<TupleHead> head = convert_tuple_head(entry);
  if (!head && must_pass_through(head.error())) return Unexpected(head.error());
  Result<TupleEntry> tuple = head ? convert_tuple(*head, ValuesKind::Int64) : Unexpected(head.error());
  if (tuple) return SeriesTuple{*tuple, ValuesKind::Int64};
  Result<TupleEntry> object_tuple = head ? convert_tuple(*head, ValuesKind::Object) : Unexpected(head.error());
  if (object_tuple) return SeriesTuple{*object_tuple, ValuesKind::Object};
  return Unexpected(with_shape_notes(
      data_error(DataErrorKind::InvalidDatatype,
                 no_series_shape_message(key, tuple.error().message(), object_tuple.error().message())),
      entry, key, true));
}

Result<SeriesTuple> convert_series_tuple(PyObject* entry, std::string_view key) {
  SeriesTuple series = VORELM_TRY(convert_either_form(entry, key));
  VORELM_TRY(check_sizes(series.tuple, key));
  return series;
}

// Decodes the points that `window` keeps (see points_to_decode) into a series.
Result<TimeSeries> decode_converted_series(const SeriesTuple& series, std::string_view key,
                                           const std::optional<SeriesWindow>& window) {
  const PointRange range = points_to_decode(series.tuple, window);
  std::vector<double> values = VORELM_TRY(series.kind == ValuesKind::Int64
                                              ? int64_series_values(series.tuple, range, key)
                                              : object_series_values(series.tuple, range, key));
  std::vector<UtcInstant> instants = VORELM_TRY(series_instants(series.tuple, range, key));
  Result<TimeSeries> built = make_series(std::move(instants), std::move(values), std::nullopt);
  if (!built) return Unexpected(with_first_disorder(std::move(built).error().context(building_series_context(key)),
                                                    series.tuple, key));
  return built;
}

// A recorded Series fails only when it is empty, as the tuple of its arrays would.
Result<RecordedSeriesView> nonempty_series(const SeriesPoints& points, std::string_view key) {
  if (points.view.empty()) return Unexpected(data_error(DataErrorKind::EmptyTimeseries, empty_series_message(key)));
  return points.view;
}

Result<SeriesEntry> read_series_entry(PyObject* entry, std::string_view key) {
  if (std::optional<SeriesPoints> points = series_points(entry)) {
    const RecordedSeriesView view = VORELM_TRY(nonempty_series(*points, key));
    return SeriesEntry{view, std::nullopt, std::move(points->owner), points->dropped};
  }
  const SeriesTuple series = VORELM_TRY(convert_series_tuple(entry, key));
  if (series.kind == ValuesKind::Int64) {
    if (std::optional<RecordedSeriesView> view = in_place_view(series.tuple)) {
      return SeriesEntry{view, std::nullopt, PyRef::borrow(entry), std::nullopt};
    }
  }
  return SeriesEntry{std::nullopt, series, PyRef(), std::nullopt};
}

}  // namespace vorelm::entry_decoding
