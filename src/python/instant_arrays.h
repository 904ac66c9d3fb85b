// Instants in every form a caller holds them, read in one pass with no detour through
// nanoseconds, over the whole range of the library's instants:
//
//   arrays: NumPy uint32 or other integer seconds since 1970-01-01T00:00:00Z (any byte
//           order), datetime64 of any unit, numpy.ma masked arrays, pandas DatetimeIndex
//           or datetime Series (no time zone, read as UTC, or UTC), Arrow timestamp
//           (any unit, no time zone or UTC), date32/64 and integer seconds through the
//           PyCapsule interface, and sequences of the scalars below;
//   scalars: aware UTC datetime, pandas Timestamp, numpy.datetime64 (read as UTC).
//
// Failures name the argument, the index and the dtype, with a note on the fix.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "py_ref.h"
#include "support/error.h"
#include "support/time.h"

namespace vorelm {

// The instants of `object` (argument `name`); NaT, None and masked elements are refused.
Result<std::vector<UtcInstant>> to_instants(PyObject* object, std::string_view name);
// As above, with NaT, None and masked elements read as absent.
Result<std::vector<std::optional<UtcInstant>>> to_optional_instants(PyObject* object, std::string_view name);
// The times of a recorded series: whole seconds from 0 to 4294967295 since
// 1970-01-01T00:00:00Z. A contiguous native uint32 array is read without a copy.
struct SecondTimes {
  PyRef array;  // a 1-dimensional contiguous uint32 NumPy array
  size_t size;
};
Result<SecondTimes> to_second_times(PyObject* object, std::string_view name);
// The same for column `column` of imported Arrow data.
class ArrowData;
Result<SecondTimes> arrow_second_times(const ArrowData& data, size_t column, std::string_view name);

// Whether `object` is one of the array forms above rather than a sequence or a scalar.
bool is_instant_array(PyObject* object);
// Whether `object` is one of the scalar forms below.
bool is_instant_scalar(PyObject* object);
// One scalar instant as a recorded time (whole seconds from 0 to 4294967295), `name` in messages.
Result<uint32_t> to_second_time(PyObject* object, std::string_view name);

// One instant: a datetime (whose tzinfo must be UTC, as to_utc_datetime requires), a
// pandas Timestamp (the same, to the nanosecond), or a numpy.datetime64 (NaT refused).
Result<UtcInstant> to_instant(PyObject* object);
// None (and NaT) absent; anything else as above.
Result<std::optional<UtcInstant>> to_optional_instant(PyObject* object);

}  // namespace vorelm
