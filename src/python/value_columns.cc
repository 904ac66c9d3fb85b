/*
 * Turns a values column, given as a NumPy array, an Arrow column or anything NumPy can read, into
 * a one-dimensional int64 or object NumPy array plus its decimal count. to_value_column picks the
 * path by the input's form: NumPy arrays go to numpy_value_column, objects with the Arrow
 * interface are imported and passed to arrow_value_column, and anything else is first converted by
 * NumPy. Both paths check the decimal counts first. Floats go through floats_to_column, which
 * rounds each one with scale_float. Arrow decimals go through decimal_column, which switches to
 * Python ints once a value leaves int64. Every failure is a Python exception naming the column
 * and, where one applies, the element index.
 */
#include "value_columns.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "conversions.h"
#include "numpy_api.h"
#include "python_error.h"

namespace vorelm {

namespace {

// Upper bound for every decimal count and Arrow decimal scale; scale_float's 128-bit path depends
// on it, since 2^53 * 5^28 stays below 2^119.
constexpr uint32_t kMaxScale = 28;

// ---- messages ------------------------------------------------------------------------------

std::string element(std::string_view column, size_t index) {
  // Element reference used by the messages below, for example prices[3] for column prices at index
  // 3.
  return std::string(column) + "[" + std::to_string(index) + "]";
}

std::string float_without_decimals_message(std::string_view column, std::string_view dtype) {
  return "column '" + std::string(column) + "' holds floats (" + std::string(dtype) +
         "), which are read only with a decimal count";
}

std::string abnormal_float_message(std::string_view column, size_t index, double value) {
  return element(column, index) + " = " + std::to_string(value) + " cannot be read as a decimal";
}

std::string float_range_message(std::string_view column, size_t index, double value, uint32_t decimals) {
  return element(column, index) + " = " + std::to_string(value) + " at " + std::to_string(decimals) +
         " decimals leaves the int64 range";
}

std::string null_value_message(std::string_view column, size_t index) {
  return element(column, index) + " is null: a recorded series has a value at every time";
}

std::string scale_message(std::string_view column, int32_t scale) {
  return "column '" + std::string(column) + "' has decimal scale " + std::to_string(scale) +
         ", above the 28 decimal digits numbers hold";
}

std::string values_dtype_message(std::string_view column, std::string_view dtype) {
  return "column '" + std::string(column) + "' must hold numbers (integers, decimals, or floats with a decimal "
         "count), got " + std::string(dtype);
}

std::string dimensions_message(std::string_view column, int dimensions) {
  return "column '" + std::string(column) + "' must be one-dimensional, got an array of " + std::to_string(dimensions) +
         " dimensions";
}

std::string decimals_range_message(std::string_view column, long long decimals) {
  return "decimals for '" + std::string(column) + "' must be an integer from 0 to 28, got " + std::to_string(decimals);
}

std::string uint64_range_message(std::string_view column, size_t index, uint64_t value) {
  return element(column, index) + " = " + std::to_string(value) + " leaves the int64 range";
}

constexpr std::string_view kFloatNote =
    "fix: give the decimal count to round floats at, e.g. decimals=6 (or a dict of counts by column), or "
    "vorelm.Series.from_floats(times, values, 6)";
constexpr std::string_view kAbnormalNote =
    "fix: drop or fill the missing values first, e.g. df = df.dropna() or values = values.ffill()";
constexpr std::string_view kNullNote = "fix: drop or fill the null rows first, e.g. table.drop_null() or df.dropna()";
constexpr std::string_view kScaleNote = "fix: round the column to at most 28 decimals first, e.g. with .cast()";
constexpr std::string_view kFloatRangeNote = "fix: use fewer decimals, or check the column's unit";

// Attaches one of the fix notes above to an error as help text.
Error with_note(Error error, std::string_view text) {
  return std::move(error).with_help(ErrorHelp::Note{std::string(text)});
}

// ---- arrays --------------------------------------------------------------------------------

Result<std::pair<PyRef, int64_t*>> new_int64_array(size_t size) {
  // Returns the new array with its data pointer so callers can fill it directly; the pointer is
  // valid only while the returned PyRef holds the array.
  npy_intp dims[1] = {static_cast<npy_intp>(size)};
  PyRef array = PyRef::steal(PyArray_SimpleNew(1, dims, NPY_INT64));
  if (!array) return Unexpected(fetch_python_error());
  return std::pair<PyRef, int64_t*>{array, static_cast<int64_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())))};
}

Result<void> check_decimals(const ColumnDecimals& decimals, std::string_view column) {
  // Both counts are checked whatever the column's type, so a bad count fails before any value is
  // read: floats = 29 fails with "got 29" even for an integer column.
  for (const std::optional<uint32_t>& count : {decimals.integers, decimals.floats}) {
    if (count && *count > kMaxScale) return Unexpected(python_error(PyExc_ValueError, decimals_range_message(column, *count)));
  }
  return {};
}

template <class Read>
Result<ValueColumn> floats_to_column(size_t size, Read&& read, std::optional<uint32_t> decimals, std::string_view column,
                                     std::string_view dtype) {
  // Floats need an explicit count; without one the column is refused before anything is allocated.
  if (!decimals) {
    return Unexpected(with_note(python_error(PyExc_TypeError, float_without_decimals_message(column, dtype)), kFloatNote));
  }
  auto [array, out] = VORELM_TRY(new_int64_array(size));
  for (size_t i = 0; i < size; ++i) {
    // read hides the source, a contiguous double buffer or a vector gathered from Arrow chunks, so
    // both paths share one rounding loop and one set of messages.
    const double value = read(i);
    const std::optional<int64_t> scaled = scale_float(value, *decimals);
    // scale_float gives nullopt both for NaN or infinity and for results outside int64; isfinite
    // separates the two cases for the message. Example: 1e18 at 2 decimals would be 1e20, past
    // int64, so it fails with the range note.
    if (!scaled) {
      if (!std::isfinite(value)) {
        return Unexpected(with_note(python_error(PyExc_ValueError, abnormal_float_message(column, i, value)), kAbnormalNote));
      }
      return Unexpected(
          with_note(python_error(PyExc_ValueError, float_range_message(column, i, value, *decimals)), kFloatRangeNote));
    }
    out[i] = *scaled;
  }
  return ValueColumn{std::move(array), *decimals};
}

Result<ValueColumn> numpy_value_column(PyArrayObject* array, const ColumnDecimals& decimals, std::string_view column) {
  if (PyArray_NDIM(array) != 1) {
    return Unexpected(python_error(PyExc_TypeError, dimensions_message(column, PyArray_NDIM(array))));
  }
  PyArray_Descr* descr = PyArray_DESCR(array);
  const char kind = descr->kind;
  auto* object = reinterpret_cast<PyObject*>(array);
  // float16 and float32 arrays are widened into a float64 array first so one reader serves every
  // float width; the message still names the original dtype.
  if (kind == 'f') {
    PyRef doubles = PyRef::steal(PyArray_FROMANY(object, NPY_FLOAT64, 1, 1, NPY_ARRAY_CARRAY_RO));
    if (!doubles) return Unexpected(fetch_python_error());
    const double* data = static_cast<const double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(doubles.get())));
    return floats_to_column(static_cast<size_t>(PyArray_DIM(array, 0)), [&](size_t i) { return data[i]; },
                            decimals.floats, column, text_of(reinterpret_cast<PyObject*>(descr)));
  }
  // Object arrays are kept as a contiguous object array without inspecting their elements here;
  // their count is the integer count, or 0 when none is given.
  if (kind == 'O') {
    PyRef held = PyRef::steal(PyArray_FROMANY(object, NPY_OBJECT, 1, 1, NPY_ARRAY_CARRAY_RO));
    if (!held) return Unexpected(fetch_python_error());
    return ValueColumn{std::move(held), decimals.integers.value_or(0)};
  }
  // Unsigned 64-bit values above int64's maximum would wrap in the int64 conversion below, so they
  // are refused first; when all fit, control falls through to the integer branch. Narrower
  // unsigned types always fit.
  if (kind == 'u' && PyDataType_ELSIZE(descr) == 8) {
    PyRef wide = PyRef::steal(PyArray_FROMANY(object, NPY_UINT64, 1, 1, NPY_ARRAY_CARRAY_RO));
    if (!wide) return Unexpected(fetch_python_error());
    const auto* data = static_cast<const uint64_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(wide.get())));
    for (npy_intp i = 0; i < PyArray_DIM(array, 0); ++i) {
      if (data[i] > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return Unexpected(python_error(PyExc_ValueError, uint64_range_message(column, static_cast<size_t>(i), data[i])));
      }
    }
  }
  // Every integer width is converted to int64; NumPy makes a new array only when the dtype or
  // layout differs.
  if (kind == 'i' || kind == 'u') {
    PyRef wide = PyRef::steal(PyArray_FROMANY(object, NPY_INT64, 1, 1, NPY_ARRAY_CARRAY_RO));
    if (!wide) return Unexpected(fetch_python_error());
    return ValueColumn{std::move(wide), decimals.integers.value_or(0)};
  }
  // Any other kind, such as booleans, strings or datetimes, is a TypeError naming the dtype.
  return Unexpected(python_error(PyExc_TypeError, values_dtype_message(column, text_of(reinterpret_cast<PyObject*>(descr)))));
}

// ---- Arrow ---------------------------------------------------------------------------------

template <class T>
T read_at(const ArrowChunk& chunk, int64_t i) {
  T value;
  // memcpy instead of a typed pointer read, because an Arrow buffer plus an offset need not be
  // aligned for T; chunk.offset counts elements, so it is added to i before scaling by sizeof(T).
  std::memcpy(&value, chunk.data + (chunk.offset + i) * static_cast<int64_t>(sizeof(T)), sizeof(T));
  return value;
}

// A decimal's two's-complement words, least significant first, as an int64 when it fits.
std::optional<int64_t> narrow_words(const uint64_t* words, size_t count) {
  // Every higher word must be the sign extension of the low word's top bit. Example: -1 as {~0,
  // ~0} fits and gives -1; 2^63 as {0x8000000000000000, 0} does not, since the low word looks
  // negative but the high word is 0.
  const uint64_t sign = static_cast<int64_t>(words[0]) < 0 ? ~uint64_t{0} : 0;
  for (size_t w = 1; w < count; ++w) {
    if (words[w] != sign) return std::nullopt;
  }
  return static_cast<int64_t>(words[0]);
}

// The exact Python int of a decimal's words.
Result<PyRef> wide_integer(const uint64_t* words, size_t count) {
  // Built from the most significant word down: the top word is read signed so negative decimals
  // stay negative, and each lower word is added unsigned. Example: words {5, 1} give (1 << 64) + 5
  // = 18446744073709551621.
  PyRef value = PyRef::steal(PyLong_FromLongLong(static_cast<int64_t>(words[count - 1])));  // signed top word
  PyRef shift = PyRef::steal(PyLong_FromLong(64));
  if (!value || !shift) return Unexpected(fetch_python_error());
  // The post-decrement runs w from count - 2 down to 0, since the top word is already taken.
  for (size_t w = count - 1; w-- > 0;) {
    PyRef shifted = PyRef::steal(PyNumber_Lshift(value.get(), shift.get()));
    PyRef low = PyRef::steal(PyLong_FromUnsignedLongLong(words[w]));
    if (!shifted || !low) return Unexpected(fetch_python_error());
    value = PyRef::steal(PyNumber_Add(shifted.get(), low.get()));
    if (!value) return Unexpected(fetch_python_error());
  }
  return value;
}

Error null_error(std::string_view column, size_t index) {
  return with_note(python_error(PyExc_ValueError, null_value_message(column, index)), kNullNote);
}

Result<ValueColumn> decimal_column(const ArrowData& data, size_t index, std::string_view column) {
  const ArrowType& type = data.column_type(index);
  // A negative scale or one above 28 cannot serve as a decimal count, so the column is refused
  // with the rounding note.
  if (type.scale < 0 || type.scale > static_cast<int32_t>(kMaxScale)) {
    return Unexpected(with_note(python_error(PyExc_ValueError, scale_message(column, type.scale)), kScaleNote));
  }
  // Decimal128 stores two 64-bit words per value, Decimal256 four.
  const size_t words = type.kind == ArrowKind::Decimal128 ? 2 : 4;
  const auto size = static_cast<size_t>(data.length(index));
  auto [array, out] = VORELM_TRY(new_int64_array(size));
  // Values beyond int64 move the whole column to Python ints, exactly.
  std::vector<PyRef> wide;
  // Column-wide index of the current chunk's first element, so messages and out use positions
  // across all chunks.
  size_t base = 0;
  for (const ArrowChunk& chunk : data.chunks(index)) {
    // Most columns fit int64 and have no nulls: one pass over the words, left at the
    // first value that does not fit.
    int64_t i = 0;
    // The fast pass skips validity checks and reads words in native order, so it runs only when
    // the chunk has no nulls, the host is little-endian and no value has gone wide yet; afterwards
    // i is where the checked loop below resumes.
    if (chunk.null_count == 0 && wide.empty() && std::endian::native == std::endian::little) {
      const uint8_t* start = chunk.data + chunk.offset * static_cast<int64_t>(words * 8);
      int64_t* target = out + base;
      // The width as a constant, so that each value is two (or four) loads.
      auto narrow_all = [&]<size_t kWords>(std::integral_constant<size_t, kWords>) {
        for (; i < chunk.length; ++i) {
          uint64_t value[kWords];
          std::memcpy(value, start + i * static_cast<int64_t>(kWords * 8), kWords * 8);
          // All ones when the low word is negative and zero otherwise: the value every higher word
          // must equal for the value to fit int64.
          const uint64_t sign = static_cast<uint64_t>(static_cast<int64_t>(value[0]) >> 63);
          bool fits = true;
          for (size_t w = 1; w < kWords; ++w) fits &= value[w] == sign;
          if (!fits) break;
          target[i] = static_cast<int64_t>(value[0]);
        }
      };
      if (words == 2) narrow_all(std::integral_constant<size_t, 2>{});
      else narrow_all(std::integral_constant<size_t, 4>{});
    }
    // Handles whatever the fast pass left: nulls, which fail with their column-wide index, values
    // beyond int64, and every value after the column has switched to Python ints.
    for (; i < chunk.length; ++i) {
      const size_t at = base + static_cast<size_t>(i);
      if (!chunk.is_valid(i)) return Unexpected(null_error(column, at));
      uint64_t value[4];
      std::memcpy(value, chunk.data + (chunk.offset + i) * static_cast<int64_t>(words * 8), words * 8);
      if constexpr (std::endian::native == std::endian::big) {
        for (size_t w = 0; w < words; ++w) value[w] = std::byteswap(value[w]);
      }
      const std::optional<int64_t> narrow = narrow_words(value, words);
      // Once any value has gone wide, later values are boxed as well even when they fit, so wide
      // stays aligned index for index with the column.
      if (narrow && wide.empty()) {
        out[at] = *narrow;
        continue;
      }
      // First value past int64: every earlier value, already in out, is boxed so that wide holds
      // one Python int per index starting at 0.
      if (wide.empty()) {
        wide.reserve(size);
        for (size_t j = 0; j < at; ++j) wide.push_back(PyRef::steal(PyLong_FromLongLong(out[j])));
      }
      wide.push_back(VORELM_TRY(wide_integer(value, words)));
    }
    base += static_cast<size_t>(chunk.length);
  }
  // No value needed a Python int, so the int64 array stands, with the decimal scale as its count.
  if (wide.empty()) return ValueColumn{std::move(array), static_cast<uint32_t>(type.scale)};
  npy_intp dims[1] = {static_cast<npy_intp>(size)};
  PyRef objects = PyRef::steal(PyArray_SimpleNew(1, dims, NPY_OBJECT));
  if (!objects) return Unexpected(fetch_python_error());
  auto** slots = static_cast<PyObject**>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(objects.get())));
  for (size_t i = 0; i < size; ++i) {
    // An earlier boxing whose PyLong_FromLongLong failed left an empty reference; the Python error
    // it set is reported here.
    if (!wide[i]) return Unexpected(fetch_python_error());
    // Py_XSETREF drops the object NumPy put in the fresh slot and stores the released int, whose
    // reference the array now owns.
    Py_XSETREF(slots[i], wide[i].release());
  }
  return ValueColumn{std::move(objects), static_cast<uint32_t>(type.scale)};
}

// An int64 column of one chunk without nulls, aligned: an array over its buffer.
Result<std::optional<PyRef>> int64_in_place(const std::shared_ptr<const ArrowData>& data, size_t index) {
  const auto& chunks = data->chunks(index);
  // Zero-copy applies only to a single-chunk int64 column without nulls; any other column returns
  // empty and is copied by the caller.
  if (data->column_type(index).kind != ArrowKind::Int64 || chunks.size() != 1 || chunks[0].null_count != 0) {
    return std::optional<PyRef>();
  }
  const ArrowChunk& chunk = chunks[0];
  // An empty chunk or a misaligned start also falls back to copying, because NumPy is told below
  // that the buffer is aligned.
  const uint8_t* start = chunk.length > 0 ? chunk.data + chunk.offset * 8 : nullptr;
  if (start == nullptr || reinterpret_cast<uintptr_t>(start) % alignof(int64_t) != 0) return std::optional<PyRef>();
  npy_intp dims[1] = {static_cast<npy_intp>(chunk.length)};
  PyRef array = PyRef::steal(PyArray_NewFromDescr(&PyArray_Type, PyArray_DescrFromType(NPY_INT64), 1, dims, nullptr,
                                                  const_cast<uint8_t*>(start), NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED,
                                                  nullptr));
  if (!array) return Unexpected(fetch_python_error());
  // The keeper becomes the array's base, so the Arrow data lives as long as the array views its
  // buffer; SetBaseObject takes over the released reference.
  PyRef keeper = VORELM_TRY(arrow_keeper(data));
  if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array.get()), keeper.release()) < 0) {
    return Unexpected(fetch_python_error());
  }
  return std::optional<PyRef>(std::move(array));
}

}  // namespace

namespace {

// The exact rounding below, for the common case: 10^d is a double exactly (d <= 22) and
// the product is below 2^52, where every half-integer is a double. The product p is the
// rounded value of x * 10^d and err its exact remainder (an FMA); p is on the same side of
// every half-integer as the exact product, so only a p that is itself a half-integer needs
// err to say which way the exact product lies.
std::optional<int64_t> scale_float_fast(double value, uint32_t decimals) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // Powers above 10^22 are not exact doubles, so those counts go to the exact path.
  if (decimals > 22) return std::nullopt;
  const double power = kPowers[decimals];
  const double product = value * power;
  if (!(std::fabs(product) < 0x1p52)) return std::nullopt;  // also NaN and infinities
  // Example: 0.125 at 2 decimals gives product 12.5 exactly and error 0; nearbyint gives 12 by
  // ties to even, half is 0.5 but error is not positive, so the result stays 12. Had the exact
  // product been slightly above 12.5, a positive error would have moved it to 13.
  const double error = std::fma(value, power, -product);
  const double nearest = std::nearbyint(product);  // ties to even
  const double half = product - nearest;
  double result = nearest;
  if (half == 0.5 && error > 0) result = nearest + 1;
  if (half == -0.5 && error < 0) result = nearest - 1;
  return static_cast<int64_t>(result);
}

}  // namespace

std::optional<int64_t> scale_float(double value, uint32_t decimals) {
  // When the fast path declines, mantissa * 5^d is formed exactly in 128 bits and then shifted by
  // the combined power of two, rounding half to even on the bits dropped.
  if (const std::optional<int64_t> fast = scale_float_fast(value, decimals)) return fast;
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const int exponent_field = static_cast<int>((bits >> 52) & 0x7ff);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  // Exponent field all ones means NaN or infinity.
  if (exponent_field == 0x7ff) return std::nullopt;
  if (exponent_field == 0 && fraction == 0) return 0;
  // value = mantissa * 2^exponent, so value * 10^d = mantissa * 5^d * 2^(exponent + d).
  const uint64_t mantissa = exponent_field == 0 ? fraction : fraction | (uint64_t{1} << 52);
  // 1075 is the 1023 bias plus 52 fraction bits, and subnormals use field 1. Example: 0.5 has
  // field 1022 and mantissa 2^52, so the exponent is -53 and 2^52 * 2^-53 = 0.5.
  const int exponent = (exponent_field == 0 ? 1 : exponent_field) - 1075;
  unsigned __int128 scaled = mantissa;
  for (uint32_t i = 0; i < decimals; ++i) scaled *= 5;  // below 2^53 * 5^28 < 2^119
  const int shift = exponent + static_cast<int>(decimals);
  // Negative results may reach 2^63, which is INT64_MIN; positive results stop at 2^63 - 1.
  const unsigned __int128 limit = negative ? (unsigned __int128)1 << 63 : ((unsigned __int128)1 << 63) - 1;
  unsigned __int128 magnitude = 0;
  if (shift >= 0) {
    // The mantissa is nonzero here, so a shift of 64 or more already passes limit; the second test
    // refuses a shift that would push bits off the top of 128 bits.
    if (shift >= 64 || (scaled >> (127 - shift)) != 0) return std::nullopt;
    magnitude = scaled << shift;
  } else if (-shift >= 127) {
    magnitude = 0;  // below one half: the product is under 2^119 and the divisor at least 2^127
  } else {
    // Rounding half to even on the dropped bits. Example: 0.5 at 0 decimals gives scaled 2^52 and
    // right 53: quotient 0 and rest 2^52 equal to half, with an even quotient, so 0. 1.5 gives
    // quotient 1 and rest equal to half, odd, so 2.
    const int right = -shift;
    const unsigned __int128 quotient = scaled >> right;
    const unsigned __int128 rest = scaled - (quotient << right);
    const unsigned __int128 half = (unsigned __int128)1 << (right - 1);
    magnitude = quotient + ((rest > half || (rest == half && (quotient & 1))) ? 1 : 0);
  }
  if (magnitude > limit) return std::nullopt;
  // Negating through uint64 turns a magnitude of 2^63 into INT64_MIN without signed overflow.
  return negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(magnitude)) : static_cast<int64_t>(magnitude);
}

Result<ValueColumn> arrow_value_column(const std::shared_ptr<const ArrowData>& data, size_t index,
                                       const ColumnDecimals& decimals, std::string_view column) {
  VORELM_TRY(check_decimals(decimals, column));
  const ArrowType& type = data->column_type(index);
  if (type.is_decimal()) return decimal_column(*data, index, column);
  if (!type.is_integer() && !type.is_float()) {
    return Unexpected(python_error(PyExc_TypeError, values_dtype_message(column, type.describe())));
  }
  for (const ArrowChunk& chunk : data->chunks(index)) {
    // Every chunk is scanned for nulls before any conversion, and the index reported adds the
    // lengths of all earlier chunks. Example: chunks of 3 and 4 values with a null at position 1
    // of the second report index 4.
    if (const std::optional<int64_t> null = chunk.first_null()) {
      size_t base = 0;
      for (const ArrowChunk& before : data->chunks(index)) {
        if (&before == &chunk) break;
        base += static_cast<size_t>(before.length);
      }
      return Unexpected(null_error(column, base + static_cast<size_t>(*null)));
    }
  }
  if (std::optional<PyRef> in_place = VORELM_TRY(int64_in_place(data, index))) {
    return ValueColumn{std::move(*in_place), decimals.integers.value_or(0)};
  }
  // Every element once, chunk by chunk, through a reader of the column's type.
  const auto size = static_cast<size_t>(data->length(index));
  auto read_double = [&](const ArrowChunk& chunk, int64_t i) {
    return type.kind == ArrowKind::Float32 ? static_cast<double>(read_at<float>(chunk, i)) : read_at<double>(chunk, i);
  };
  if (type.is_float()) {
    // Floats from all chunks are gathered into one vector, because floats_to_column reads by a
    // single column-wide index.
    std::vector<double> values;
    values.reserve(size);
    for (const ArrowChunk& chunk : data->chunks(index)) {
      for (int64_t i = 0; i < chunk.length; ++i) values.push_back(read_double(chunk, i));
    }
    return floats_to_column(size, [&](size_t i) { return values[i]; }, decimals.floats, column, type.describe());
  }
  auto [array, out] = VORELM_TRY(new_int64_array(size));
  size_t next = 0;
  for (const ArrowChunk& chunk : data->chunks(index)) {
    // next is the column-wide index, used both for out and for the range message.
    for (int64_t i = 0; i < chunk.length; ++i, ++next) {
      switch (type.kind) {
        case ArrowKind::Int8: out[next] = read_at<int8_t>(chunk, i); break;
        case ArrowKind::Int16: out[next] = read_at<int16_t>(chunk, i); break;
        case ArrowKind::Int32: out[next] = read_at<int32_t>(chunk, i); break;
        case ArrowKind::Int64: out[next] = read_at<int64_t>(chunk, i); break;
        case ArrowKind::UInt8: out[next] = read_at<uint8_t>(chunk, i); break;
        case ArrowKind::UInt16: out[next] = read_at<uint16_t>(chunk, i); break;
        case ArrowKind::UInt32: out[next] = read_at<uint32_t>(chunk, i); break;
        // Every remaining integer kind is read as uint64 and refused above int64's maximum.
        default: {
          const uint64_t value = read_at<uint64_t>(chunk, i);
          if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return Unexpected(python_error(PyExc_ValueError, uint64_range_message(column, next, value)));
          }
          out[next] = static_cast<int64_t>(value);
        }
      }
    }
  }
  return ValueColumn{std::move(array), decimals.integers.value_or(0)};
}

Result<ValueColumn> to_value_column(PyObject* values, const ColumnDecimals& decimals, std::string_view column) {
  VORELM_TRY(ensure_numpy());
  VORELM_TRY(check_decimals(decimals, column));
  if (PyArray_Check(values)) return numpy_value_column(reinterpret_cast<PyArrayObject*>(values), decimals, column);
  if (has_arrow_interface(values)) {
    const std::shared_ptr<ArrowData> data = VORELM_TRY(import_arrow(values, column));
    // Arrow input must be a single column; a table of several is refused with its column count in
    // the message.
    if (data->column_count() != 1) {
      return Unexpected(python_error(PyExc_TypeError, values_dtype_message(column, "a table of " +
                                                                                      std::to_string(data->column_count()) +
                                                                                      " columns")));
    }
    return arrow_value_column(data, 0, decimals, column);
  }
  // Sequences and anything else NumPy reads (pandas arrays without the Arrow interface).
  PyRef array = PyRef::steal(PyArray_FROMANY(values, NPY_NOTYPE, 1, 1, NPY_ARRAY_CARRAY_RO));
  if (!array) return Unexpected(fetch_python_error());
  return numpy_value_column(reinterpret_cast<PyArrayObject*>(array.get()), decimals, column);
}

}  // namespace vorelm
