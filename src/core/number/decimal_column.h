// Numbers as one exact column, in the layout of fixed-point decimal columns: every value
// at the column's scale (the largest scale among the values, so that none is rounded) as
// a little-endian two's-complement integer, 16 bytes wide while every value has at most
// 38 digits at that scale and 32 bytes wide otherwise; NaN is a missing value.
//
// A column has one scale, so 1.5 beside 0.25 becomes 1.50: equal in value to what the
// Number gives, not always written as it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "number/number.h"
#include "support/column_buffer.h"

namespace vorelm {

struct DecimalColumn {
  // The digits that each width holds whatever the value.
  static constexpr uint32_t kNarrowPrecision = 38;
  static constexpr uint32_t kWidePrecision = 76;

  size_t size = 0;
  uint32_t scale = 0;
  uint32_t width = 16;   // bytes per value: 16 or 32
  ColumnBuffer data;     // `width` bytes per value; zero where missing
  ColumnBuffer validity; // a bit per value, set where it is a number; empty when all are
  size_t missing_count = 0;

  uint32_t precision() const { return width == 16 ? kNarrowPrecision : kWidePrecision; }
};

DecimalColumn make_decimal_column(std::span<const Number> values);

}  // namespace vorelm
