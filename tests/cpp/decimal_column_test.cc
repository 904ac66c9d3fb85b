// Numbers as one exact column: the scale, the width chosen at the 38-digit boundary, two's
// complement for negative values, and the validity bits of NaN.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "number/decimal_column.h"

namespace vorelm {
namespace {

Number num(const char* text) {
  auto value = Number::from_text(text);
  if (!value) ADD_FAILURE() << "bad test literal " << text;
  return value.value_or(Number::nan());
}

__int128 narrow_at(const DecimalColumn& column, size_t i) {
  __int128 value;
  std::memcpy(&value, column.data.data() + 16 * i, sizeof value);
  return value;
}

bool valid_at(const DecimalColumn& column, size_t i) {
  return column.validity.empty() || ((reinterpret_cast<const uint8_t*>(column.validity.data())[i / 8] >> (i % 8)) & 1);
}

TEST(DecimalColumn, ValuesAtTheLargestScaleInTwosComplement) {
  const std::vector<Number> values = {num("1.5"), num("-0.25"), num("NaN"), num("-0"), num("7")};
  const DecimalColumn column = make_decimal_column(values);
  EXPECT_EQ(column.scale, 2u);
  EXPECT_EQ(column.width, 16u);
  EXPECT_EQ(column.missing_count, 1u);
  const __int128 expected[] = {150, -25, 0, 0, 700};
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(narrow_at(column, i), expected[i]) << "value " << i;
    EXPECT_EQ(valid_at(column, i), i != 2) << "value " << i;
  }
}

TEST(DecimalColumn, ThirtyEightDigitsStayNarrowThirtyNineWiden) {
  // Beside a value of scale 28, 999999999 takes 37 digits at that scale and 10^10 takes 39.
  const Number fraction = num("0.0000000000000000000000000001");
  EXPECT_EQ(make_decimal_column(std::vector<Number>{num("999999999"), fraction}).width, 16u);
  const DecimalColumn wide = make_decimal_column(std::vector<Number>{num("-10000000000"), fraction});
  ASSERT_EQ(wide.width, 32u);
  EXPECT_EQ(wide.precision(), 76u);
  // -10^38 as a 256-bit two's complement, limb by limb (little-endian machines).
  uint64_t limbs[4];
  std::memcpy(limbs, wide.data.data(), sizeof limbs);
  const unsigned __int128 magnitude = static_cast<unsigned __int128>(10000000000000000000ull) * 10000000000000000000ull;
  const unsigned __int128 low = ~magnitude + 1;
  EXPECT_EQ(limbs[0], static_cast<uint64_t>(low));
  EXPECT_EQ(limbs[1], static_cast<uint64_t>(low >> 64));
  EXPECT_EQ(limbs[2], ~0ull);
  EXPECT_EQ(limbs[3], ~0ull);
}

TEST(DecimalColumn, EmptyAndAllMissing) {
  EXPECT_EQ(make_decimal_column(std::vector<Number>{}).size, 0u);
  const DecimalColumn missing = make_decimal_column(std::vector<Number>{Number::nan(), Number::nan()});
  EXPECT_EQ(missing.missing_count, 2u);
  EXPECT_EQ(missing.scale, 0u);
  EXPECT_FALSE(valid_at(missing, 0));
}

}  // namespace
}  // namespace vorelm
