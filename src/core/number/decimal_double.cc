// Conversions between Decimal and double.
#include <bit>
#include <cmath>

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

}  // namespace

double Decimal::to_double() const noexcept {
  u128 m = mantissa();
  uint32_t s = scale();
  double result;
  if (s == 0) {
    result = double(m);
  } else {
    u128 p = kPow10.v[s];
    double q = double(m / p);
    double f = double(m % p) / double(p);
    if (f == 0) {
      result = q;
    } else {
      double t = kTenPow[s];
      result = std::round((f + q) * t) / t;
    }
  }
  return is_sign_negative() ? -result : result;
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
