// Values columns in the forms callers hold them, as the int64 (or object) NumPy array of
// a `timeseries` tuple and its decimal count:
//
//   - NumPy integer arrays (int64 read in place) and object arrays of ints, at the count
//     the caller gives;
//   - NumPy float arrays, only with a count given: each float rounded half to even at
//     that many decimal digits, exactly (from its binary value); NaN and infinities are
//     refused, as are floats whose scaled value leaves int64;
//   - Arrow integer, float (as above) and decimal128/256 columns through the PyCapsule
//     interface; a decimal column's scale is its count (above 28 is refused), and values
//     beyond int64 come as Python ints, exactly. Nulls are refused.
//
// Failures name the column and the index, with a note on the fix.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "arrow_c_data.h"
#include "py_ref.h"
#include "support/error.h"
#include "table_input.h"

namespace vorelm {

struct ValueColumn {
  PyRef array;  // 1-dimensional contiguous int64, or object holding Python ints
  uint32_t decimals;
};

// `decimals` are the counts the caller gave for this column (none: integers are whole,
// floats are refused).
Result<ValueColumn> to_value_column(PyObject* values, const ColumnDecimals& decimals, std::string_view column);
// The same for column `index` of imported Arrow data.
Result<ValueColumn> arrow_value_column(const std::shared_ptr<const ArrowData>& data, size_t index,
                                       const ColumnDecimals& decimals, std::string_view column);

// round(value * 10**decimals) with ties to even, computed exactly from the double's binary
// value; nullopt for NaN, infinities and results outside int64. `decimals` is at most 28.
std::optional<int64_t> scale_float(double value, uint32_t decimals);

}  // namespace vorelm
