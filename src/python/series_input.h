// The points a caller offers to a Series, converted and checked before any is added:
// times are integers from 0 to 4294967295 (whole seconds since 1970-01-01T00:00:00Z)
// that strictly increase, values are integers in the int64 range.
//
// Every failure names what was received: TypeError for something that is not an integer
// (or an array of integers), ValueError for an integer out of range, a time that does not
// increase, or columns of different lengths.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

// One point's time and value, named "time" and "value" in messages.
Result<uint32_t> to_point_time(PyObject* object);
Result<int64_t> to_point_value(PyObject* object);

// Columns of points to add (NumPy arrays of integers, or sequences of integers), read in
// place when they are already contiguous uint32 and int64 arrays, otherwise converted.
// The spans stay valid while the object lives and the caller's arrays do.
class PointColumns {
 public:
  std::span<const uint32_t> times() const { return times_; }
  std::span<const int64_t> values() const { return values_; }
  size_t size() const { return times_.size(); }

 private:
  friend Result<PointColumns> to_point_columns(PyObject* times, PyObject* values, std::optional<uint32_t> float_decimals);
  std::span<const uint32_t> times_;
  std::span<const int64_t> values_;
  std::vector<uint32_t> converted_times_;
  std::vector<int64_t> converted_values_;
  PyRef held_times_;
  PyRef held_values_;
};

// Converts both columns and checks their lengths. Times may also be instants (whole
// seconds). With `float_decimals`, values are numbers rounded half to even at that many
// decimal digits (Series.from_floats); otherwise integers.
Result<PointColumns> to_point_columns(PyObject* times, PyObject* values,
                                      std::optional<uint32_t> float_decimals = std::nullopt);
Result<void> check_increasing(std::span<const uint32_t> times, std::optional<uint32_t> last_time);

// ValueError for `time` that does not pass the series' last time (what append reports).
Error time_not_increasing_error(uint32_t time, uint32_t last_time);

}  // namespace vorelm
