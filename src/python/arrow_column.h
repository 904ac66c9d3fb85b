// vorelm.Column: an exact result column that other libraries import through the Arrow C
// data interface (`__arrow_c_array__`), reading the column's own memory with no copy.
//
// The memory is built in the core (a DecimalColumn, or packed truth values) and shared
// by the Python object and every array exported from it: it lives until the last of
// them is released, whichever order they go in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "number/decimal_column.h"
#include "py_ref.h"
#include "support/column_buffer.h"
#include "support/error.h"

namespace vorelm {

// What a column exports: its format string, a validity bitmap (empty when every value
// is valid) and one data buffer.
struct ColumnData {
  std::string format;      // "d:38,6", "d:76,6,256", "b"
  std::string type_name;   // "decimal128(38, 6)", "bool": what repr shows
  size_t size = 0;
  size_t missing_count = 0;
  ColumnBuffer validity;
  ColumnBuffer data;
};

ColumnData decimal_column_data(DecimalColumn column);
// Truth values (non-zero is true), null where `missing` is set.
ColumnData bool_column_data(std::span<const uint8_t> values, std::span<const uint8_t> missing);

Result<PyTypeObject*> column_type();
Result<PyRef> new_column(ColumnData data);

}  // namespace vorelm
