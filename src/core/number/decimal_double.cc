// Conversions between Decimal and double.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "number/decimal.h"
#include "number/decimal_internal.h"

namespace vorelm {

using number_detail::kPow10;
using number_detail::u128;

namespace {

// 10.0 raised to the n-th power in double: the correctly rounded values (exact up to 1e22).
constexpr double kTenPow[29] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19,
                                1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28};

constexpr u128 kTwoPow52 = u128(1) << 52;

unsigned decimal_digits(u128 v) noexcept {
  unsigned n = 1;
  while (n < 39 && v >= kPow10.v[n]) ++n;
  return n;
}

// m with `i` digits dropped one at a time, each rounding half up. Rounding digit by digit
// carries like this: the result goes up exactly when the dropped digits, read as a number,
// are at least 44…45 (i digits), since a 4 followed by a carry becomes a 5.
u128 drop_digits_stepwise(u128 m, unsigned i) noexcept {
  // At most 15 digits are ever dropped here (the mantissa has at most 30), so 10^i fits
  // 64 bits.
  uint64_t p = number_detail::kPow10u64[i];
  uint64_t threshold = (p - 1) / 9 * 4 + 1;
  number_detail::WideUint<2> q = number_detail::WideUint<2>::from(m);
  uint64_t rem = q.div_small(p);
  return q.low128() + (rem >= threshold ? 1 : 0);
}

// Below this magnitude the conversion's steps give the correctly rounded quotient
// magnitude / 10^scale. With q = m div P and r = m mod P (P = 10^scale, exact in double
// up to scale 22), the three roundings of r / P, q + f and (q + f) × P add up to at most
// 3 × 2^-53 × m, less than half a unit for m < 2^50, so round() gives m back exactly
// and the final division is the only rounding left. Past scale 15 such an m has q = 0,
// and the argument holds with P rounded as the steps round it.
constexpr uint64_t kExactQuotientLimit = uint64_t(1) << 50;

// The conversion's steps on a 128-bit mantissa, without the sign.
double scaled_magnitude_to_double(u128 m, uint32_t s) noexcept {
  // Through 64 bits where the value fits them: the same correctly rounded conversion,
  // without the library call that a 128-bit one takes.
  if (m < kExactQuotientLimit) return double(uint64_t(m)) / kTenPow[s];
  if (s == 0) return m >> 64 == 0 ? double(uint64_t(m)) : double(m);
  const u128 p = kPow10.v[s];
  const double q = double(m / p);
  const double f = double(m % p) / double(p);
  if (f == 0) return q;
  const double t = kTenPow[s];
  return std::round((f + q) * t) / t;
}

// The magnitude of a signed 64-bit value (2^63 for the smallest), without a branch.
inline uint64_t magnitude_of(int64_t v) noexcept {
  const uint64_t sign = uint64_t(v >> 63);
  return (uint64_t(v) ^ sign) - sign;
}

// v as a double, exactly, for |v| < 2^51: v added to the bits of 1.5 × 2^52 moves only
// the mantissa, whose unit is then 1. Unlike the int64 conversion instruction, this
// vectorises without AVX-512.
inline double small_int_to_double(int64_t v) noexcept {
  constexpr double kShift = 0x1.8p52;
  return std::bit_cast<double>(uint64_t(v) + std::bit_cast<uint64_t>(kShift)) - kShift;
}

}  // namespace

double Decimal::to_double() const noexcept {
  const double result = scaled_magnitude_to_double(mantissa(), scale());
  return is_sign_negative() ? -result : result;
}

double Decimal::scaled_to_double(uint64_t magnitude, bool negative, uint32_t decimals) noexcept {
  if (decimals > kMaxScale) return std::numeric_limits<double>::quiet_NaN();
  const double result = scaled_magnitude_to_double(magnitude, decimals);
  return negative ? -result : result;
}

void Decimal::scaled_to_doubles(const int64_t* values, size_t count, uint32_t decimals, double* out) noexcept {
  if (decimals > kMaxScale) {
    std::fill(out, out + count, std::numeric_limits<double>::quiet_NaN());
    return;
  }
  // Block by block: where every magnitude is below the limit the block is one exact
  // conversion and one division a value; otherwise the values take the full steps.
  constexpr size_t kBlock = 512;
  const double t = kTenPow[decimals];
  for (size_t start = 0; start < count; start += kBlock) {
    const size_t n = std::min(kBlock, count - start);
    const int64_t* in = values + start;
    double* to = out + start;
    uint64_t all = 0;  // below a power of two exactly when every magnitude is
    for (size_t i = 0; i < n; ++i) all |= magnitude_of(in[i]);
    if (all < kExactQuotientLimit) {
      for (size_t i = 0; i < n; ++i) to[i] = small_int_to_double(in[i]) / t;
    } else {
      for (size_t i = 0; i < n; ++i) to[i] = scaled_to_double(magnitude_of(in[i]), in[i] < 0, decimals);
    }
  }
}

std::optional<Decimal> Decimal::from_double(double value) noexcept {
  if (!std::isfinite(value)) return std::nullopt;
  bool negative = std::signbit(value);
  if (value == 0) return DecimalBuilder::make(0, 0, negative);

  // |value| = m2 × 2^e2 with m2 odd.
  uint64_t bits = std::bit_cast<uint64_t>(value);
  int biased = int((bits >> 52) & 0x7ff);
  uint64_t m2 = bits & ((uint64_t(1) << 52) - 1);
  int e2;
  if (biased == 0) {
    e2 = -1074;
  } else {
    m2 |= uint64_t(1) << 52;
    e2 = biased - 1075;
  }
  int tz = std::countr_zero(m2);
  m2 >>= tz;
  e2 += tz;

  if (e2 >= 0) {
    // An integer: exact when it fits 96 bits.
    if (64 - std::countl_zero(m2) + e2 > 96) return std::nullopt;
    return DecimalBuilder::make(u128(m2) << e2, 0, negative);
  }

  // value = m2 × 5^k / 10^k. Take the largest scale s <= min(k, 28) at which the value,
  // rounded half up, fits 96 bits: round(m2 × 5^s / 2^(k - s)), computed exactly since
  // m2 × 5^28 < 2^119.
  unsigned k = unsigned(-e2);
  unsigned s = std::min(k, kMaxScale);
  u128 mant = 0;
  for (;; --s) {
    u128 x = u128(m2) * (kPow10.v[s] >> s);  // 5^s = 10^s / 2^s
    unsigned shift = k - s;
    u128 q;
    if (shift == 0) {
      q = x;
    } else if (shift >= 128) {
      q = 0;  // x < 2^119, so even the rounding bit is clear
    } else {
      q = (x >> shift) + ((x >> (shift - 1)) & 1);
    }
    if (q <= kMaxMantissa) {
      mant = q;
      break;
    }
    // s = 0 always fits: a double with a fraction is below 2^53.
  }

  // Then at most about 16 significant digits: drop digits while the mantissa is at least
  // 2^52 and the scale positive.
  if (s > 0 && mant >= kTwoPow52) {
    unsigned digits = decimal_digits(mant);
    // Fewer than 16 digits are always below 2^52; 17 or more never are.
    unsigned i = digits > 16 ? digits - 16 : 1;
    if (i > s) i = s;
    u128 r = drop_digits_stepwise(mant, i);
    while (r >= kTwoPow52 && i < s) r = drop_digits_stepwise(mant, ++i);
    mant = r;
    s -= i;
  }

  // Trailing zeros go; a value that rounded to nothing is a plain 0.
  if (mant == 0) return Decimal();
  while (s > 0 && mant % 10 == 0) {
    mant /= 10;
    --s;
  }
  return DecimalBuilder::make(mant, s, negative);
}

}  // namespace vorelm
