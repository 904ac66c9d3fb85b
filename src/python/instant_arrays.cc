/*
 * Converts Python time inputs (NumPy datetime64 or integer arrays, masked arrays, pandas datetime
 * indexes and series, Arrow data, sequences of datetime-like objects, and single scalars) into UTC
 * instants or uint32 whole seconds. Each public entry point builds a sink (InstantList,
 * OptionalInstantList or SecondList), and read_instants passes the input to the reader for its
 * kind. The reader sizes the sink once, turns each raw count into an instant through a TimeScale,
 * and writes it by index with the sink's put. Nulls go through put_null, which leaves them absent
 * only in a sink with nulls_absent set. Every refusal becomes a Python error that names the
 * argument and the element index, with a fix note where one applies.
 */
#include "instant_arrays.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "arrow_c_data.h"
#include "conversions.h"
#include "numpy_api.h"
#include "python_error.h"
#include "utc_datetime.h"

namespace vorelm {

namespace {

// Nanoseconds per second as int64, so products and quotients with counts stay in 64-bit
// arithmetic.
constexpr int64_t kNanosPerSecondI = 1'000'000'000;

// ---- messages ------------------------------------------------------------------------------

constexpr std::string_view kInstantsTypeName =
    "Sequence of datetime, or 1-dimensional array of datetime64, timestamps or integer seconds";

// The name of element `index` of argument `name`; a scalar argument has the index kScalar.
constexpr size_t kScalar = SIZE_MAX;
// Example: name "times" with index 3 gives "times[3]"; kScalar gives "times" alone, which is how
// to_second_time reports its single value.
std::string element(std::string_view name, size_t index) {
  return index == kScalar ? std::string(name) : std::string(name) + "[" + std::to_string(index) + "]";
}

std::string not_a_time_message(std::string_view name, size_t index, std::string_view dtype) {
  return element(name, index) + " is NaT (" + std::string(dtype) + "): NaT is not an instant";
}

std::string null_message(std::string_view name, size_t index, std::string_view dtype, std::string_view what) {
  return element(name, index) + " is " + std::string(what) + " (" + std::string(dtype) + "): not an instant";
}

std::string out_of_range_message(std::string_view name, size_t index, std::string_view dtype, int64_t count) {
  return element(name, index) + " = " + std::to_string(count) + " (" + std::string(dtype) +
         ") is outside the range of instants";
}

std::string not_whole_second_message(std::string_view name, size_t index, std::string_view dtype, UtcInstant at) {
  return element(name, index) + " = " + format_rfc3339_shortest(at) + " (" + std::string(dtype) +
         ") is not a whole second: recorded times are whole seconds";
}

// Used for whole-second instants that do not fit SecondList's uint32 seconds, which includes every
// instant before the epoch.
std::string outside_seconds_message(std::string_view name, size_t index, std::string_view dtype, UtcInstant at) {
  return element(name, index) + " = " + format_rfc3339_shortest(at) + " (" + std::string(dtype) +
         ") is outside the recorded times, whole seconds from 1970-01-01T00:00:00Z to 2106-02-07T06:28:15Z";
}

std::string dimensions_message(std::string_view name, int dimensions) {
  return std::string(name) + " must be one-dimensional, got an array of " + std::to_string(dimensions) + " dimensions";
}

std::string dtype_message(std::string_view name, std::string_view dtype) {
  return std::string(name) + " must hold instants (datetime64, timestamps or integer seconds), got dtype " +
         std::string(dtype);
}

std::string time_zone_message(std::string_view name, std::string_view zone) {
  return std::string(name) + " is in time zone '" + std::string(zone) + "': instants are read in UTC";
}

std::string columns_message(std::string_view name, size_t columns) {
  return std::string(name) + " holds " + std::to_string(columns) + " columns where one column of instants is expected";
}

constexpr std::string_view kNaTNote = "fix: drop the missing instants first, e.g. instants = instants[~np.isnat(instants)]";
constexpr std::string_view kMaskedNote = "fix: masked instants are not read; pass instants.compressed() to drop them";
constexpr std::string_view kZoneNote = "fix: convert it first, e.g. index.tz_convert('UTC')";
constexpr std::string_view kDtypeNote =
    "fix: pass datetime64 values, e.g. np.asarray(times, dtype='datetime64[s]'), or whole seconds as integers";
constexpr std::string_view kSecondsNote =
    "fix: round to whole seconds first, e.g. times = times.astype('datetime64[s]')";
constexpr std::string_view kUnitNote =
    "note: a time far from today often means a wrong unit (milliseconds read as seconds, or the reverse)";

// Consumes the error and returns it with the text attached as a Note help.
Error with_note(Error error, std::string_view text) {
  return std::move(error).with_help(ErrorHelp::Note{std::string(text)});
}

// ---- scales --------------------------------------------------------------------------------

// The unit of a count of time since 1970-01-01T00:00:00Z.
struct TimeScale {
  // Seconds per count for whole-second and longer units, e.g. 86400 for days; stays 1 for
  // sub-second and calendar units.
  int64_t seconds_per_count = 1;  // s and longer fixed units
  // Counts per second for sub-second units, e.g. 1000 for milliseconds; when it is above 1,
  // instant_of uses it and ignores the other fields.
  int64_t counts_per_second = 1;  // units shorter than a second
  // Months per count, nonzero only for calendar units; instant_of consults it only when
  // counts_per_second is 1.
  int64_t months_per_count = 0;   // calendar units (months, years)
};

// Division rounded toward negative infinity, not toward zero: floor_div(-7, 2) has q = -3 and
// remainder -1 with mixed signs, so it gives -4.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Picks one of three conversions by the scale: sub-second splits the count into seconds and
// nanoseconds, calendar units go through a civil date, and the rest multiply into seconds. nullopt
// means the count cannot be represented.
std::optional<UtcInstant> instant_of(int64_t count, const TimeScale& scale) {
  if (scale.counts_per_second > 1) {
    const int64_t c = scale.counts_per_second;
    const int64_t seconds = floor_div(count, c);
    const int64_t rest = count - seconds * c;
    // For c up to 1e9 the remainder is scaled up: ms with count -1 gives seconds -1, rest 999,
    // nanos 999'000'000. Finer units scale down: ps with count 1'500'000'000'000 gives seconds 1,
    // rest 5e11, nanos 5e8.
    const int64_t nanos = c <= kNanosPerSecondI ? rest * (kNanosPerSecondI / c) : rest / (c / kNanosPerSecondI);
    return UtcInstant{seconds, static_cast<uint32_t>(nanos)};
  }
  if (scale.months_per_count > 0) {
    // Done in 128 bits because count times a large month multiplier can exceed int64.
    const __int128 months = static_cast<__int128>(count) * scale.months_per_count;
    // Floors negative month counts: count -1 in unit M gives months -1 and years (-1 - 11) / 12 =
    // -1.
    const __int128 years = (months >= 0 ? months : months - 11) / 12;
    // Keeps 1970 + years within int32 for the CivilDateTime year; beyond that the count is out of
    // range.
    if (years > std::numeric_limits<int32_t>::max() - 1970 || years < std::numeric_limits<int32_t>::min() + 1970) {
      return std::nullopt;
    }
    // Continuing the example, -1 - (-12) + 1 = 12, so count -1 is 1969-12-01T00:00:00Z.
    const auto month = static_cast<uint32_t>(months - years * 12) + 1;
    return from_civil(CivilDateTime{static_cast<int32_t>(1970 + years), month, 1, 0, 0, 0, 0});
  }
  int64_t seconds = 0;
  // Fails when count times seconds_per_count leaves int64, e.g. a very large day count; the caller
  // reports that as out of range.
  if (__builtin_mul_overflow(count, scale.seconds_per_count, &seconds)) return std::nullopt;
  return UtcInstant{seconds, 0};
}

// A NumPy datetime unit code ("ns", "D", "Y", ...) with its multiplier.
std::optional<TimeScale> numpy_scale(std::string_view unit, int64_t multiplier) {
  // Fields in order {seconds_per_count, counts_per_second, months_per_count}; the codes are those
  // that numpy.datetime_data returns.
  static constexpr std::pair<std::string_view, TimeScale> kUnits[] = {
      {"Y", {1, 1, 12}},          {"M", {1, 1, 1}},           {"W", {7 * 86400, 1, 0}},
      {"D", {86400, 1, 0}},       {"h", {3600, 1, 0}},        {"m", {60, 1, 0}},
      {"s", {1, 1, 0}},           {"ms", {1, 1'000, 0}},      {"us", {1, 1'000'000, 0}},
      {"ns", {1, 1'000'000'000, 0}}, {"ps", {1, 1'000'000'000'000, 0}}, {"fs", {1, 1'000'000'000'000'000, 0}},
      {"as", {1, 1'000'000'000'000'000'000, 0}},
  };
  for (const auto& [name, scale] : kUnits) {
    if (name != unit) continue;
    // The unit on its own, e.g. "ns" from datetime64[ns].
    if (multiplier == 1) return scale;
    TimeScale scaled = scale;
    // Multiples of a unit: longer units multiply, shorter ones lose their divisor first.
    if (scale.months_per_count > 0) {
      if (__builtin_mul_overflow(scale.months_per_count, multiplier, &scaled.months_per_count)) return std::nullopt;
    } else if (scale.counts_per_second > 1 && scale.counts_per_second % multiplier == 0) {
      scaled.counts_per_second = scale.counts_per_second / multiplier;
    } else if (scale.counts_per_second == 1) {
      if (__builtin_mul_overflow(scale.seconds_per_count, multiplier, &scaled.seconds_per_count)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    return scaled;
  }
  // An unknown unit code; callers report it as an unsupported dtype.
  return std::nullopt;
}

// Arrow dates and timestamps map to their fixed scale: Date32 counts days, Date64 counts
// milliseconds, and a timestamp's rate comes from its unit. Every other type reaches the default,
// whose counts are read as whole seconds.
TimeScale arrow_scale(const ArrowType& type) {
  switch (type.kind) {
    case ArrowKind::Date32: return {86400, 1, 0};
    case ArrowKind::Date64: return {1, 1'000, 0};
    case ArrowKind::Timestamp: {
      static constexpr int64_t kPerSecond[] = {1, 1'000, 1'000'000, 1'000'000'000};
      // Indexed by the unit's enumerator value, so the table runs from seconds through nanoseconds
      // in that order.
      return {1, kPerSecond[static_cast<size_t>(type.unit)], 0};
    }
    default: return {1, 1, 0};
  }
}

// The empty zone counts as UTC, covering Arrow timestamps without a zone and a pandas tz of None,
// which read_pandas turns into empty text.
bool is_utc_zone(std::string_view zone) {
  return zone.empty() || zone == "UTC" || zone == "Etc/UTC" || zone == "+00:00" || zone == "Z" || zone == "GMT" ||
         zone == "Etc/GMT" || zone == "utc";
}

// ---- sinks ---------------------------------------------------------------------------------

// Where the readers put what they read; `dtype` names the source in messages.
struct InstantSink {
  // The argument name that begins every message.
  std::string_view name;
  // The source's type text for messages; each reader fills it in before reading.
  std::string dtype;
  // When set, a null element is left absent instead of refused; only OptionalInstantList sets it.
  bool nulls_absent = false;
};

// What a null element is called, by source; OutOfRange is a uint64 beyond int64, which no
// unit can read.
enum class NullKind { NaT, None, Masked, ArrowNull, OutOfRange };

// A None element raises TypeError; NaT, masked, Arrow null and out-of-range elements raise
// ValueError, each with its own fix note.
Error null_error(const InstantSink& sink, size_t index, NullKind kind) {
  switch (kind) {
    case NullKind::NaT:
      return with_note(python_error(PyExc_ValueError, not_a_time_message(sink.name, index, sink.dtype)), kNaTNote);
    case NullKind::Masked:
      return with_note(python_error(PyExc_ValueError, null_message(sink.name, index, sink.dtype, "masked")), kMaskedNote);
    case NullKind::ArrowNull:
      return with_note(python_error(PyExc_ValueError, null_message(sink.name, index, sink.dtype, "null")),
                       "fix: drop the null rows first, e.g. table.drop_null()");
    case NullKind::OutOfRange:
      return with_note(python_error(PyExc_ValueError, null_message(sink.name, index, sink.dtype, "beyond int64")),
                       kUnitNote);
    case NullKind::None: break;
  }
  return python_error(PyExc_TypeError, null_message(sink.name, index, sink.dtype, "None"));
}

// The count is printed raw with the unit note, since a far-off value often comes from a wrong
// unit.
Error range_error(const InstantSink& sink, size_t index, int64_t count) {
  return with_note(python_error(PyExc_ValueError, out_of_range_message(sink.name, index, sink.dtype, count)), kUnitNote);
}

// Each sink is sized once (`resize`) and written by index, so that the loops below stay
// free of growth checks; `put` says only whether it took the instant, and the error of
// one it refused is made apart (`refusal`), off the loop's path.
struct InstantList : InstantSink {
  // Sized by resize before any put; put writes out[index] directly.
  std::vector<UtcInstant> out;
  void resize(size_t n) { out.resize(n); }
  bool put(size_t index, UtcInstant at) {
    out[index] = at;
    return true;
  }
  // put never returns false here, so this is unreachable and reports an internal failure.
  Error refusal(size_t, UtcInstant) const { internal_failure("every instant is taken"); }
};

struct OptionalInstantList : InstantSink {
  // resize fills new slots with nullopt, so a null element left unwritten stays absent.
  std::vector<std::optional<UtcInstant>> out;
  void resize(size_t n) { out.resize(n); }
  bool put(size_t index, UtcInstant at) {
    out[index] = at;
    return true;
  }
  Error refusal(size_t, UtcInstant) const { internal_failure("every instant is taken"); }
};

struct SecondList : InstantSink {
  std::vector<uint32_t> out;
  void resize(size_t n) { out.resize(n); }
  bool put(size_t index, UtcInstant at) {
    // A negative seconds value cast to uint64 becomes huge, so one comparison refuses both
    // negative and too-large times.
    if (at.nanos != 0 || static_cast<uint64_t>(at.seconds) > std::numeric_limits<uint32_t>::max()) [[unlikely]] {
      return false;
    }
    // A scalar read uses index kScalar and lands in slot 0, the single slot to_second_time
    // allocates.
    out[index == kScalar ? 0 : index] = static_cast<uint32_t>(at.seconds);
    return true;
  }
  // Called only after put has refused; nanoseconds are checked first, so a fractional time before
  // 1970 is reported as not a whole second.
  [[gnu::cold]] Error refusal(size_t index, UtcInstant at) const {
    if (at.nanos != 0) {
      return with_note(python_error(PyExc_ValueError, not_whole_second_message(name, index, dtype, at)), kSecondsNote);
    }
    return with_note(python_error(PyExc_ValueError, outside_seconds_message(name, index, dtype, at)), kUnitNote);
  }
};

// A null element: absent where the sink allows it (nulls_absent), else refused.
template <class Sink>
Result<void> put_null(Sink& sink, size_t index, NullKind kind) {
  // OutOfRange is always refused, even for a sink with nulls_absent set, because it is a real
  // value no unit can read rather than a missing one.
  if (sink.nulls_absent && kind != NullKind::OutOfRange) return {};  // a sized optional is absent already
  return Unexpected(null_error(sink, index, kind));
}

template <class Sink>
Result<void> put_instant(Sink& sink, size_t index, UtcInstant at) {
  // Used for single items where the sink's put has to be checked and its refusal turned into an
  // error.
  if (!sink.put(index, at)) [[unlikely]] return Unexpected(sink.refusal(index, at));
  return {};
}

// ---- readers -------------------------------------------------------------------------------

// Counts of `scale`, one per element, with nulls where `is_null(i, count)` says, put at
// `base + i`. The common units get their own loop, so that the division by a constant
// compiles to a multiplication.
template <class Sink, class Count, class IsNull, class Convert>
Result<void> read_counts_with(Sink& sink, size_t base, size_t size, Count&& count, IsNull&& is_null,
                              Convert&& convert) {
  // Stops at the first failing element, so the sink holds only a prefix when an error is returned.
  for (size_t i = 0; i < size; ++i) {
    const int64_t c = count(i);
    // Null detection runs before conversion, so a NaT or masked value never reaches convert or the
    // range check.
    if (const std::optional<NullKind> null = is_null(i, c)) [[unlikely]] {
      VORELM_TRY(put_null(sink, base + i, *null));
      continue;
    }
    // The fixed units cannot fail and give the instant itself: no optional to spill.
    if constexpr (std::is_same_v<decltype(convert(c)), UtcInstant>) {
      const UtcInstant at = convert(c);
      if (!sink.put(base + i, at)) [[unlikely]] return Unexpected(sink.refusal(base + i, at));
    } else {
      const std::optional<UtcInstant> at = convert(c);
      if (!at) [[unlikely]] return Unexpected(range_error(sink, base + i, c));
      if (!sink.put(base + i, *at)) [[unlikely]] return Unexpected(sink.refusal(base + i, *at));
    }
  }
  return {};
}

template <int64_t kPerSecond>
inline UtcInstant fixed_instant(int64_t count) {
  // Same floor split as instant_of with the rate as a constant: fixed_instant<1000>(-1) gives
  // seconds -1 and nanos 999 * 1'000'000.
  const int64_t seconds = floor_div(count, kPerSecond);
  return UtcInstant{seconds, static_cast<uint32_t>((count - seconds * kPerSecond) * (kNanosPerSecondI / kPerSecond))};
}

template <class Sink, class Count, class IsNull>
Result<void> read_counts(Sink& sink, size_t base, size_t size, const TimeScale& scale, Count&& count,
                         IsNull&& is_null) {
  // Only plain second and sub-second scales with no month or day factor get a constant-rate loop;
  // counts_per_second 1 here means whole seconds.
  if (scale.months_per_count == 0 && scale.seconds_per_count == 1) {
    switch (scale.counts_per_second) {
      case 1:
        return read_counts_with(sink, base, size, count, is_null,
                                [](int64_t c) { return UtcInstant{c, 0}; });
      case 1'000: return read_counts_with(sink, base, size, count, is_null,
                                                   [](int64_t c) { return fixed_instant<1'000>(c); });
      case 1'000'000: return read_counts_with(sink, base, size, count, is_null,
                                                   [](int64_t c) { return fixed_instant<1'000'000>(c); });
      case 1'000'000'000: return read_counts_with(sink, base, size, count, is_null,
                                                   [](int64_t c) { return fixed_instant<1'000'000'000>(c); });
      default: break;
    }
  }
  // Every other scale (days, months, multiples, picoseconds and finer) goes through instant_of and
  // can fail per element.
  return read_counts_with(sink, base, size, count, is_null, [&](int64_t c) { return instant_of(c, scale); });
}

// The mask of a numpy.ma array (a bool array of the same length), or null when nothing is masked.
Result<PyRef> mask_of(PyObject* object) {
  // Plain ndarrays and objects without _mask (the numpy.ma marker) have no mask.
  if (PyArray_CheckExact(object) || !PyObject_HasAttrString(object, "_mask")) return PyRef();
  PyRef mask = PyRef::steal(PyObject_GetAttrString(object, "mask"));
  if (!mask) return Unexpected(fetch_python_error());
  // Converts the mask to a contiguous bool array of at most one dimension, so it can be indexed
  // directly as npy_bool.
  PyRef array = PyRef::steal(PyArray_FROMANY(mask.get(), NPY_BOOL, 0, 1, NPY_ARRAY_CARRAY_RO));
  if (!array) return Unexpected(fetch_python_error());
  auto* flags = reinterpret_cast<PyArrayObject*>(array.get());
  // A 0-d mask covers all elements at once: false means nothing is masked, and true is returned
  // 0-d, and read_ndarray then treats every element as masked.
  if (PyArray_NDIM(flags) == 0) {  // nomask, or one flag for every element
    if (*static_cast<const npy_bool*>(PyArray_DATA(flags)) == 0) return PyRef();
  }
  // The mask is assumed to have the array's length; read_ndarray indexes it by element position.
  return array;
}

template <class Sink>
Result<void> read_sequence(Sink& sink, PyObject* object);

template <class Sink>
Result<void> read_ndarray(Sink& sink, PyObject* object) {
  auto* array = reinterpret_cast<PyArrayObject*>(object);
  // Only 1-D arrays are read; a 0-d or 2-D array is a TypeError that states its dimension count.
  if (PyArray_NDIM(array) != 1) {
    return Unexpected(python_error(PyExc_TypeError, dimensions_message(sink.name, PyArray_NDIM(array))));
  }
  PyArray_Descr* descr = PyArray_DESCR(array);
  const char kind = descr->kind;
  // Object arrays are read element by element like any sequence, and that path sets the dtype text
  // to "object".
  if (kind == 'O') return read_sequence(sink, object);
  sink.dtype = text_of(reinterpret_cast<PyObject*>(descr));
  PyRef mask = VORELM_TRY(mask_of(object));
  const auto size = static_cast<size_t>(PyArray_DIM(array, 0));
  const npy_bool* masked = nullptr;
  bool every_masked = false;
  if (mask) {
    auto* flags = reinterpret_cast<PyArrayObject*>(mask.get());
    // A 0-d mask here can only be an all-true one, since mask_of returns null for an all-false
    // one.
    if (PyArray_NDIM(flags) == 0) every_masked = true;
    else masked = static_cast<const npy_bool*>(PyArray_DATA(flags));
  }
  const char* data = static_cast<const char*>(PyArray_DATA(array));
  const npy_intp stride = PyArray_STRIDE(array, 0);
  // A non-native byte order is handled by swapping each loaded value rather than copying the
  // array.
  const bool swapped = !PyArray_ISNOTSWAPPED(array);
  auto is_masked = [&](size_t i, int64_t) -> std::optional<NullKind> {
    if (every_masked || (masked != nullptr && masked[i])) return NullKind::Masked;
    return std::nullopt;
  };
  // Sized before the kind check, so the sink has size slots even when the dtype is then refused.
  sink.resize(size);
  if (kind == 'M') {
    PyRef numpy = PyRef::steal(PyImport_ImportModule("numpy"));
    // numpy.datetime_data gives the (unit code, multiplier) pair for the datetime64 dtype, e.g.
    // ("ms", 10) for datetime64[10ms].
    PyRef unit = numpy ? PyRef::steal(PyObject_CallMethod(numpy.get(), "datetime_data", "O", descr)) : PyRef();
    if (!unit) return Unexpected(fetch_python_error());
    const char* code = nullptr;
    long long multiplier = 0;
    if (!PyArg_ParseTuple(unit.get(), "sL", &code, &multiplier)) return Unexpected(fetch_python_error());
    const std::optional<TimeScale> scale = numpy_scale(code, multiplier);
    // An unsupported unit or multiple, such as 7ms, is reported as a wrong dtype.
    if (!scale) return Unexpected(with_note(python_error(PyExc_TypeError, dtype_message(sink.name, sink.dtype)), kDtypeNote));
    auto count = [&](size_t i) {
      uint64_t bits;
      std::memcpy(&bits, data + static_cast<npy_intp>(i) * stride, sizeof bits);
      // memcpy at byte offset i * stride reads unaligned and strided views alike; the swap
      // restores native order.
      return static_cast<int64_t>(swapped ? std::byteswap(bits) : bits);
    };
    return read_counts(sink, 0, size, *scale, count, [&](size_t i, int64_t c) -> std::optional<NullKind> {
      // NumPy stores NaT as the minimum int64, so it is caught before any conversion.
      if (c == std::numeric_limits<int64_t>::min()) return NullKind::NaT;
      return is_masked(i, c);
    });
  }
  if (kind == 'u' || kind == 'i') {
    // Integer widths run from 1 to 8 bytes; the value is copied into the low bytes of a zeroed
    // uint64.
    const int width = static_cast<int>(PyDataType_ELSIZE(descr));
    const TimeScale seconds{1, 1, 0};
    auto count = [&](size_t i) -> int64_t {
      const char* at = data + static_cast<npy_intp>(i) * stride;
      uint64_t bits = 0;
      std::memcpy(&bits, at, static_cast<size_t>(width));  // little-endian hosts: the low bytes
      // For a big-endian int16 holding 0x0102, the low bytes are 02 01 after the copy wait no; the
      // bytes 01 02 land low, the swap moves them to the top in reverse, and shifting right by 48
      // leaves 0x0102.
      if (swapped) bits = std::byteswap(bits) >> (64 - 8 * width);
      if (kind == 'i' && width < 8) {
        const int shift = 64 - 8 * width;  // sign-extend
        // Shifts the value's sign bit up to bit 63 and arithmetically back down, so int16 0xFFFF
        // reads as -1.
        return static_cast<int64_t>(bits << shift) >> shift;
      }
      return static_cast<int64_t>(bits);
    };
    // uint64 beyond int64 is out of range: it reads as negative, which fails below for
    // series times and reads as a time before 1970 otherwise; both are named by index.
    if (kind == 'u' && width == 8) {
      // Runs over every element before any is put, so any uint64 with its top bit set fails by
      // index here, whatever the sink would have done with it.
      for (size_t i = 0; i < size; ++i) {
        if (count(i) < 0) return Unexpected(range_error(sink, i, count(i)));
      }
    }
    // Integers are whole seconds since the epoch; only a mask can make one null.
    return read_counts(sink, 0, size, seconds, count, is_masked);
  }
  return Unexpected(with_note(python_error(PyExc_TypeError, dtype_message(sink.name, sink.dtype)), kDtypeNote));
}

template <class Sink>
Result<void> read_arrow_column(Sink& sink, const ArrowData& data, size_t column) {
  // The dtype text is set before the type check, so the error message names the Arrow type it
  // refuses.
  const ArrowType& type = data.column_type(column);
  sink.dtype = type.describe();
  if (!type.is_time() && !type.is_integer()) {
    return Unexpected(with_note(python_error(PyExc_TypeError, dtype_message(sink.name, sink.dtype)), kDtypeNote));
  }
  // Only timestamps carry a zone; any zone other than the UTC spellings in is_utc_zone is refused
  // rather than converted.
  if (type.kind == ArrowKind::Timestamp && !is_utc_zone(type.time_zone)) {
    return Unexpected(with_note(python_error(PyExc_ValueError, time_zone_message(sink.name, type.time_zone)), kZoneNote));
  }
  const TimeScale scale = arrow_scale(type);
  const int64_t width = type.byte_width();
  // Treated as signed when its kind is ordered at or before Int64 in ArrowKind, or it is a time
  // type; unsigned types fail this test.
  const bool is_signed = type.kind <= ArrowKind::Int64 || type.is_time();
  // Sized to the column's total length across all chunks, and each chunk then writes its own
  // range.
  sink.resize(static_cast<size_t>(data.length(column)));
  size_t base = 0;
  for (const ArrowChunk& chunk : data.chunks(column)) {
    // The chunk's offset is in elements, so it is multiplied by the element width to reach the
    // first byte.
    const uint8_t* start = chunk.data + chunk.offset * width;
    auto is_null = [&](size_t i, int64_t c) -> std::optional<NullKind> {
      if (chunk.null_count != 0 && !chunk.is_valid(static_cast<int64_t>(i))) return NullKind::ArrowNull;
      // A uint64 above the int64 maximum reads as negative after the cast and is refused as
      // OutOfRange.
      if (!is_signed && width == 8 && c < 0) return NullKind::OutOfRange;
      return std::nullopt;
    };
    // The element type as a template argument, so that each read is one load.
    auto read_as = [&]<class T>(T) {
      auto count = [&](size_t i) -> int64_t {
        T value;
        std::memcpy(&value, start + i * sizeof(T), sizeof(T));
        return static_cast<int64_t>(value);
      };
      return read_counts(sink, base, static_cast<size_t>(chunk.length), scale, count, is_null);
    };
    Result<void> done;
    switch (type.kind) {
      case ArrowKind::Int8: done = read_as(int8_t{}); break;
      case ArrowKind::Int16: done = read_as(int16_t{}); break;
      // Date32 values are int32 day counts, scaled to seconds by the 86400 from arrow_scale.
      case ArrowKind::Int32: case ArrowKind::Date32: done = read_as(int32_t{}); break;
      case ArrowKind::UInt8: done = read_as(uint8_t{}); break;
      case ArrowKind::UInt16: done = read_as(uint16_t{}); break;
      case ArrowKind::UInt32: done = read_as(uint32_t{}); break;
      default: done = read_as(int64_t{}); break;  // int64, uint64 (checked above), date64, timestamps
    }
    VORELM_TRY(std::move(done));
    // base advances past each chunk: chunks of 3 and 2 rows write indices 0 to 2, then 3 to 4.
    base += static_cast<size_t>(chunk.length);
  }
  return {};
}

template <class Sink>
Result<void> read_arrow(Sink& sink, PyObject* object) {
  const std::shared_ptr<ArrowData> data = VORELM_TRY(import_arrow(object, sink.name));
  // Only single-column data is accepted; a table of several columns is a TypeError that states how
  // many there are.
  if (data->column_count() != 1) {
    return Unexpected(python_error(PyExc_TypeError, columns_message(sink.name, data->column_count())));
  }
  return read_arrow_column(sink, *data, 0);
}

// A failure of one element of a sequence, named by its index in the same exception type.
Error element_error(Error error, std::string_view name, size_t index) {
  // An error that is not a single Python exception, or one must_pass_through marks, is returned
  // unchanged without an index.
  PyObject* failed = sole_python_exception(error);
  if (failed == nullptr || must_pass_through(error)) return error;
  // %S inserts str() of the exception, giving e.g. "times[2]: <original message>".
  PyRef message = PyRef::steal(PyUnicode_FromFormat("%s: %S", element(name, index).c_str(), failed));
  if (!message) return fetch_python_error();
  // Calls the failed exception's type with the new message, so callers catching that type still
  // catch it; if the call fails, its error is returned instead.
  PyRef renamed = PyRef::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(Py_TYPE(failed)), message.get()));
  if (!renamed) return fetch_python_error();
  return std::move(python_exception_error(std::move(renamed))).with_help_of(error);
}

template <class Sink>
Result<void> read_sequence(Sink& sink, PyObject* object) {
  // A tuple of the items holds each of them: caller code run by a conversion (a tzinfo's
  // __eq__) cannot take one away while it is read.
  PyRef items = PyRef::steal(PySequence_Tuple(object));
  if (!items) return Unexpected(fetch_python_error());
  // The tuple's size fixes the sink size, even if the original sequence changes while it is read.
  const auto size = static_cast<size_t>(PyTuple_GET_SIZE(items.get()));
  sink.dtype = "object";
  sink.resize(size);
  for (size_t i = 0; i < size; ++i) {
    PyObject* item = PyTuple_GET_ITEM(items.get(), static_cast<Py_ssize_t>(i));
    // Each element goes through the scalar conversion, which returns nullopt for None and for NaT.
    Result<std::optional<UtcInstant>> at = to_optional_instant(item);
    if (!at) return Unexpected(element_error(std::move(at).error(), sink.name, i));
    if (!*at) {
      // A nullopt for any item other than None came from a NaT.
      VORELM_TRY(put_null(sink, i, item == Py_None ? NullKind::None : NullKind::NaT));
      continue;
    }
    VORELM_TRY(put_instant(sink, i, **at));
  }
  return {};
}

// Duck-typed: a non-ndarray whose dtype.kind is "M" and which has an array attribute; any lookup
// error is cleared and answers false.
bool is_pandas_datetime(PyObject* object) {
  if (PyArray_Check(object)) return false;
  PyRef dtype = PyRef::steal(PyObject_GetAttrString(object, "dtype"));
  if (!dtype) {
    PyErr_Clear();
    return false;
  }
  PyRef kind = PyRef::steal(PyObject_GetAttrString(dtype.get(), "kind"));
  if (!kind) {
    PyErr_Clear();
    return false;
  }
  return PyUnicode_Check(kind.get()) && PyUnicode_CompareWithASCIIString(kind.get(), "M") == 0 &&
         PyObject_HasAttrString(object, "array");
}

// A pandas index or series of datetimes: its NumPy values, which are UTC for an aware one.
template <class Sink>
Result<void> read_pandas(Sink& sink, PyObject* object) {
  PyRef dtype = PyRef::steal(PyObject_GetAttrString(object, "dtype"));
  if (!dtype) return Unexpected(fetch_python_error());
  // Only aware datetime dtypes have tz; a naive one skips this check and its counts are read as
  // UTC.
  if (PyObject_HasAttrString(dtype.get(), "tz")) {
    PyRef zone = PyRef::steal(PyObject_GetAttrString(dtype.get(), "tz"));
    if (!zone) return Unexpected(fetch_python_error());
    // A tz of None becomes empty text, which is_utc_zone accepts.
    const std::string text = zone.get() == Py_None ? std::string() : text_of(zone.get());
    if (!is_utc_zone(text)) {
      return Unexpected(with_note(python_error(PyExc_ValueError, time_zone_message(sink.name, text)), kZoneNote));
    }
  }
  // Its array's int64 counts (UTC) in its unit, read as datetime64 of that unit: no copy,
  // and none of the conversions of .values.
  PyRef array = PyRef::steal(PyObject_GetAttrString(object, "array"));
  PyRef counts = array ? PyRef::steal(PyObject_GetAttrString(array.get(), "asi8")) : PyRef();
  PyRef unit = array ? PyRef::steal(PyObject_GetAttrString(array.get(), "unit")) : PyRef();
  // If either attribute is missing, the lookup error is cleared and .values is read instead, as an
  // ndarray when it is one and as a sequence otherwise.
  if (!counts || !unit) {
    PyErr_Clear();
    PyRef values = PyRef::steal(PyObject_GetAttrString(object, "values"));
    if (!values) return Unexpected(fetch_python_error());
    if (!PyArray_Check(values.get())) return read_sequence(sink, values.get());
    return read_ndarray(sink, values.get());
  }
  // e.g. unit "ns" builds "datetime64[ns]"; the view reinterprets the int64 counts with that unit
  // without copying them.
  PyRef unit_dtype = PyRef::steal(PyUnicode_FromFormat("datetime64[%S]", unit.get()));
  PyRef view = unit_dtype ? PyRef::steal(PyObject_CallMethod(counts.get(), "view", "O", unit_dtype.get())) : PyRef();
  if (!view) return Unexpected(fetch_python_error());
  if (!PyArray_Check(view.get())) return Unexpected(conversion_error(view.get(), kInstantsTypeName));
  // The view is then read like any datetime64 array, NaT and byte order included.
  return read_ndarray(sink, view.get());
}

template <class Sink>
Result<void> read_instants(Sink& sink, PyObject* object) {
  // NumPy must be loaded before any PyArray call in the readers below.
  VORELM_TRY(ensure_numpy());
  if (PyArray_Check(object)) return read_ndarray(sink, object);
  if (is_pandas_datetime(object)) return read_pandas(sink, object);
  if (has_arrow_interface(object)) return read_arrow(sink, object);
  // str and bytes are sequences too, but are refused rather than read character by character.
  if (PyUnicode_Check(object) || PyBytes_Check(object) || !PySequence_Check(object)) {
    return Unexpected(conversion_error(object, kInstantsTypeName));
  }
  return read_sequence(sink, object);
}

}  // namespace

// True for the array-shaped inputs that read_instants handles without iterating them as a
// sequence.
bool is_instant_array(PyObject* object) {
  return PyArray_Check(object) || is_pandas_datetime(object) || has_arrow_interface(object);
}

Result<std::vector<UtcInstant>> to_instants(PyObject* object, std::string_view name) {
  // nulls_absent false: any null element is an error.
  InstantList sink{{name, {}, false}, {}};
  VORELM_TRY(read_instants(sink, object));
  return std::move(sink.out);
}

Result<std::vector<std::optional<UtcInstant>>> to_optional_instants(PyObject* object, std::string_view name) {
  // nulls_absent true: None, NaT, masked and Arrow null elements are left absent; values out of
  // range still fail.
  OptionalInstantList sink{{name, {}, true}, {}};
  VORELM_TRY(read_instants(sink, object));
  return std::move(sink.out);
}

namespace {

// Copies the seconds into a new native uint32 array; an empty vector gives an empty array and
// skips the copy.
Result<SecondTimes> second_times_array(const std::vector<uint32_t>& seconds) {
  npy_intp dims[1] = {static_cast<npy_intp>(seconds.size())};
  PyRef array = PyRef::steal(PyArray_SimpleNew(1, dims, NPY_UINT32));
  if (!array) return Unexpected(fetch_python_error());
  if (!seconds.empty()) {
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())), seconds.data(),
                seconds.size() * sizeof(uint32_t));
  }
  return SecondTimes{std::move(array), seconds.size()};
}

}  // namespace

// Reads one column of already imported Arrow data as whole seconds, with the same refusals as
// to_second_times.
Result<SecondTimes> arrow_second_times(const ArrowData& data, size_t column, std::string_view name) {
  VORELM_TRY(ensure_numpy());
  SecondList sink{{name, {}, false}, {}};
  VORELM_TRY(read_arrow_column(sink, data, column));
  return second_times_array(sink.out);
}

Result<SecondTimes> to_second_times(PyObject* object, std::string_view name) {
  VORELM_TRY(ensure_numpy());
  if (PyArray_Check(object)) {
    auto* array = reinterpret_cast<PyArrayObject*>(object);
    // A plain 1-D native-order, C-contiguous, aligned uint32 array without a mask already has the
    // output layout.
    if (PyArray_NDIM(array) == 1 && PyArray_EquivTypenums(PyArray_TYPE(array), NPY_UINT32) &&
        PyArray_ISNOTSWAPPED(array) && PyArray_IS_C_CONTIGUOUS(array) && PyArray_ISALIGNED(array) &&
        !PyObject_HasAttrString(object, "_mask")) {
      // Takes a new reference to the caller's array, with no copy and no per-element check.
      return SecondTimes{PyRef::borrow(object), static_cast<size_t>(PyArray_DIM(array, 0))};
    }
  }
  // Everything else is read element by element, with fractional or out-of-range times refused by
  // SecondList.
  SecondList sink{{name, {}, false}, {}};
  VORELM_TRY(read_instants(sink, object));
  return second_times_array(sink.out);
}

// ---- scalars -------------------------------------------------------------------------------

namespace {

// A numpy.datetime64 scalar: its count and unit. nullopt for NaT.
Result<std::optional<UtcInstant>> datetime64_scalar(PyObject* object) {
  PyRef dtype = PyRef::steal(PyObject_GetAttrString(object, "dtype"));
  PyRef numpy = PyRef::steal(PyImport_ImportModule("numpy"));
  if (!dtype || !numpy) return Unexpected(fetch_python_error());
  PyRef unit = PyRef::steal(PyObject_CallMethod(numpy.get(), "datetime_data", "O", dtype.get()));
  if (!unit) return Unexpected(fetch_python_error());
  const char* code = nullptr;
  long long multiplier = 0;
  if (!PyArg_ParseTuple(unit.get(), "sL", &code, &multiplier)) return Unexpected(fetch_python_error());
  int64_t count = 0;
  // Reads the scalar's int64 count in its own unit.
  PyArray_ScalarAsCtype(object, &count);
  // The NaT check comes before the unit lookup, so NaT of any unit, supported or not, is absent
  // rather than an error.
  if (count == std::numeric_limits<int64_t>::min()) return std::optional<UtcInstant>();
  const std::optional<TimeScale> scale = numpy_scale(code, multiplier);
  // An unsupported unit and a count that overflows its unit both end in the same out-of-range
  // ValueError.
  const std::optional<UtcInstant> at = scale ? instant_of(count, *scale) : std::nullopt;
  if (!at) {
    return Unexpected(python_error(PyExc_ValueError, "numpy.datetime64 " + text_of(object) + " is outside the range of instants"));
  }
  return at;
}

bool is_datetime64_scalar(PyObject* object) {
  if (PyArray_API == nullptr) return false;  // NumPy not loaded: no NumPy scalar can exist
  return PyArray_IsScalar(object, Datetime);
}

}  // namespace

Result<std::optional<UtcInstant>> to_optional_instant(PyObject* object) {
  // None is absent here; to_instant turns it into a conversion error.
  if (object == Py_None) return std::optional<UtcInstant>();
  // A plain datetime goes straight to to_utc_datetime and skips the asm8 lookup.
  if (is_plain_datetime(object)) return std::optional<UtcInstant>(VORELM_TRY(to_utc_datetime(object)));
  if (is_datetime64_scalar(object)) return datetime64_scalar(object);
  // Other objects are first converted as datetimes, which fails for anything that is not
  // datetime-like.
  const UtcInstant at = VORELM_TRY(to_utc_datetime(object));
  // A pandas Timestamp holds nanoseconds, which a datetime's fields do not show.
  if (PyObject_HasAttrString(object, "asm8")) {
    PyRef exact = PyRef::steal(PyObject_GetAttrString(object, "asm8"));
    if (!exact) return Unexpected(fetch_python_error());
    VORELM_TRY(ensure_numpy());
    // When asm8 is a datetime64 scalar, its count replaces the datetime reading so the nanoseconds
    // are kept; otherwise the datetime reading stands.
    if (is_datetime64_scalar(exact.get())) return datetime64_scalar(exact.get());
  }
  return std::optional<UtcInstant>(at);
}

Result<UtcInstant> to_instant(PyObject* object) {
  // A datetime64 NaT raises its own ValueError, not the generic conversion error that None gets
  // below.
  if (is_datetime64_scalar(object)) {
    const std::optional<UtcInstant> at = VORELM_TRY(datetime64_scalar(object));
    if (!at) return Unexpected(python_error(PyExc_ValueError, "NaT is not an instant"));
    return *at;
  }
  const std::optional<UtcInstant> at = VORELM_TRY(to_optional_instant(object));
  // Reached for None, since NaT scalars were handled above.
  if (!at) return Unexpected(conversion_error(object, kDateTimeTypeName));
  return *at;
}

bool is_instant_scalar(PyObject* object) { return is_datetime(object) || is_datetime64_scalar(object); }

Result<uint32_t> to_second_time(PyObject* object, std::string_view name) {
  // The dtype text is the Python type of the value, and messages name the argument without an
  // index.
  SecondList sink{{name, text_of(reinterpret_cast<PyObject*>(Py_TYPE(object))), false}, {}};
  sink.resize(1);
  const UtcInstant at = VORELM_TRY(to_instant(object));
  // kScalar both keeps the index out of messages and makes put write slot 0.
  VORELM_TRY(put_instant(sink, kScalar, at));
  return sink.out[0];
}

}  // namespace vorelm
