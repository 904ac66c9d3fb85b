#include "number/decimal_column.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "number/wide_uint.h"

namespace vorelm {

namespace {

using number_detail::kPow10;
using number_detail::u128;
using number_detail::WideUint;

// The two's complement of a magnitude: the bits a negative value is stored as.
template <size_t N>
WideUint<N> negated(WideUint<N> value) {
  for (uint64_t& limb : value.w) limb = ~limb;
  value.add(WideUint<N>::from(1));
  return value;
}

void write_narrow(std::byte* out, const Decimal& value, uint32_t shift) {
  u128 bits = value.mantissa() * kPow10.v[shift];  // below 10^38: checked by the caller
  if (value.is_sign_negative()) bits = ~bits + 1;
  std::memcpy(out, &bits, sizeof bits);  // the whole integer in the machine's byte order
}

void write_wide(std::byte* out, const Decimal& value, uint32_t shift) {
  // A mantissa below 2^96 times at most 10^28 stays below 2^190: no overflow in 4 limbs.
  WideUint<4> bits = number_detail::resize<4>(
      number_detail::mul_full(WideUint<2>::from(value.mantissa()), WideUint<2>::from(kPow10.v[shift])));
  if (value.is_sign_negative()) bits = negated(bits);
  if constexpr (std::endian::native == std::endian::big) std::reverse(std::begin(bits.w), std::end(bits.w));
  std::memcpy(out, bits.w, sizeof bits.w);
}

}  // namespace

DecimalColumn make_decimal_column(std::span<const Number> values) {
  DecimalColumn column;
  column.size = values.size();
  std::vector<uint8_t> missing(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if (const Decimal* value = values[i].decimal()) column.scale = std::max(column.scale, value->scale());
    else missing[i] = 1;
  }
  bool narrow = true;
  for (const Number& number : values) {
    const Decimal* value = number.decimal();
    // Fits 38 digits at the column's scale exactly when the mantissa fits the digits that
    // the scale's shift leaves.
    if (value != nullptr && value->mantissa() >= kPow10.v[DecimalColumn::kNarrowPrecision -
                                                         (column.scale - value->scale())]) {
      narrow = false;
      break;
    }
  }
  column.width = narrow ? 16 : 32;
  column.data = ColumnBuffer(values.size() * column.width);
  std::byte* out = column.data.data();
  for (size_t i = 0; i < values.size(); ++i, out += column.width) {
    const Decimal* value = values[i].decimal();
    if (value == nullptr) continue;
    const uint32_t shift = column.scale - value->scale();
    if (narrow) write_narrow(out, *value, shift);
    else write_wide(out, *value, shift);
  }
  column.validity = validity_bits(missing, column.missing_count);
  return column;
}

}  // namespace vorelm
