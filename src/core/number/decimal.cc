// Decimal: construction, scale handling, comparison, hashing and the checked arithmetic.
#include "number/decimal.h"

#include "number/decimal_internal.h"

namespace vorelm {

using number_detail::Dropped;
using number_detail::fit_to_decimal;
using number_detail::kPow10;
using number_detail::u128;
using number_detail::WideUint;
using Wide128 = WideUint<2>;
using Wide256 = WideUint<4>;

namespace {

unsigned bit_length(u128 v) noexcept {
  uint64_t hi = uint64_t(v >> 64);
  if (hi) return 128 - std::countl_zero(hi);
  return 64 - std::countl_zero(uint64_t(v));
}

// m with trailing zero digits removed while s > 0.
void trim_zeros(u128& m, uint32_t& s) noexcept {
  if (m == 0) {
    s = 0;
    return;
  }
  if ((m >> 64) == 0) {
    uint64_t v = uint64_t(m);
    while (s > 0 && v % 10 == 0) {
      v /= 10;
      --s;
    }
    m = v;
    return;
  }
  while (s > 0 && m % 10 == 0) {
    m /= 10;
    --s;
  }
}

// Sign of |a| - |b| for magnitudes at different scales.
int compare_magnitude(u128 ma, uint32_t sa, u128 mb, uint32_t sb) noexcept {
  if (sa == sb) return ma < mb ? -1 : (ma > mb ? 1 : 0);
  bool swapped = sa > sb;
  if (swapped) {
    std::swap(ma, mb);
    std::swap(sa, sb);
  }
  // Now sa < sb: bring a up to b's scale.
  unsigned d = sb - sa;
  int c;
  if (ma == 0) {
    c = mb == 0 ? 0 : -1;
  } else if (bit_length(ma) + bit_length(kPow10.v[d]) <= 128) {
    u128 up = ma * kPow10.v[d];
    c = up < mb ? -1 : (up > mb ? 1 : 0);
  } else {
    Wide256 up = number_detail::mul_full(Wide128::from(ma), Wide128::from(kPow10.v[d]));
    c = compare(up, Wide256::from(mb));
  }
  return swapped ? -c : c;
}

uint64_t mix64(uint64_t x) noexcept {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

}  // namespace

// a + (b with sign b_neg): the common body of addition and subtraction.
std::optional<Decimal> Decimal::add_general(const Decimal& a, const Decimal& b, bool b_neg) noexcept {
  bool a_neg = a.is_sign_negative();
  u128 ma = a.mantissa(), mb = b.mantissa();
  uint32_t sa = a.scale(), sb = b.scale();
  uint32_t s = std::max(sa, sb);

  // Align both magnitudes to scale s, in 128 bits when they fit there.
  unsigned d = sa < sb ? sb - sa : sa - sb;
  u128& low = sa < sb ? ma : mb;
  if (d == 0 || bit_length(low) + bit_length(kPow10.v[d]) <= 127) {
    low *= kPow10.v[d];
    if (a_neg == b_neg) {
      u128 m = ma + mb;  // both below 2^127
      if (m <= Decimal::kMaxMantissa) return make(m, s, a_neg);
      return fit_to_decimal(Wide128::from(m), s, a_neg);
    }
    bool neg = ma >= mb ? a_neg : b_neg;
    u128 m = ma >= mb ? ma - mb : mb - ma;
    if (m == 0) neg = false;  // x - x is +0
    if (m <= Decimal::kMaxMantissa) return make(m, s, neg);
    return fit_to_decimal(Wide128::from(m), s, neg);
  }
  Wide256 wa = sa < sb ? number_detail::mul_full(Wide128::from(ma), Wide128::from(kPow10.v[d])) : Wide256::from(ma);
  Wide256 wb = sb < sa ? number_detail::mul_full(Wide128::from(mb), Wide128::from(kPow10.v[d])) : Wide256::from(mb);
  if (a_neg == b_neg) {
    wa.add(wb);  // < 2^191, no carry out
    return fit_to_decimal(wa, s, a_neg);
  }
  int c = compare(wa, wb);
  if (c == 0) return make(0, s, false);
  if (c > 0) {
    wa.sub(wb);
    return fit_to_decimal(wa, s, a_neg);
  }
  wb.sub(wa);
  return fit_to_decimal(wb, s, b_neg);
}

namespace {

// x^n for n >= 1 by the language's rules: n = 1 is x, n = 2 is one checked product, and
// larger n go through square-and-multiply from the lowest bit with the result trimmed.
std::optional<Decimal> pow_integer(const Decimal& x, uint32_t n) noexcept {
  if (n == 1) return x;
  if (n == 2) return x.checked_mul(x);
  std::optional<Decimal> result;  // empty stands for 1
  Decimal square = x;
  for (;;) {
    if (n & 1) {
      if (!result) {
        result = square;
      } else {
        result = result->checked_mul(square);
        if (!result) return std::nullopt;
      }
    }
    n >>= 1;
    // No square is taken after the last bit: it is not needed and could overflow
    // although the power itself fits.
    if (n == 0) break;
    auto next = square.checked_mul(square);
    if (!next) return std::nullopt;
    square = *next;
  }
  return result->trimmed();
}

}  // namespace

// ---- construction -------------------------------------------------------------------------

std::optional<Decimal> Decimal::from_parts(UInt128 mantissa, uint32_t scale, bool negative) noexcept {
  if (mantissa > kMaxMantissa || scale > kMaxScale) return std::nullopt;
  return make(mantissa, scale, negative);
}

Decimal Decimal::from_int64(int64_t value) noexcept {
  uint64_t mag = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  return make(mag, 0, value < 0);
}

std::optional<Decimal> Decimal::from_int64_scaled(int64_t value, uint64_t decimals) noexcept {
  if (decimals > kMaxScale) return std::nullopt;
  uint64_t mag = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  return make(mag, uint32_t(decimals), value < 0);
}

std::optional<Decimal> Decimal::from_magnitude_scaled(UInt128 magnitude, bool negative,
                                                      uint64_t decimals) noexcept {
  if (decimals > kMaxScale || magnitude > kMaxMantissa) return std::nullopt;
  return make(magnitude, uint32_t(decimals), negative);
}

// ---- sign and scale -----------------------------------------------------------------------

Decimal Decimal::trimmed() const noexcept {
  u128 m = mantissa();
  uint32_t s = scale();
  trim_zeros(m, s);
  return make(m, s, is_sign_negative());
}

Decimal Decimal::normalized() const noexcept {
  if (is_zero()) return Decimal();
  return trimmed();
}

std::optional<Decimal> Decimal::rescaled(uint32_t new_scale, RoundingMode mode) const noexcept {
  if (new_scale > kMaxScale) return std::nullopt;
  u128 m = mantissa();
  uint32_t s = scale();
  if (new_scale >= s) {
    u128 p = kPow10.v[new_scale - s];
    if (m > kMaxMantissa / p) return std::nullopt;
    return make(m * p, new_scale, is_sign_negative());
  }
  Wide128 q = Wide128::from(m);
  Dropped d = number_detail::divide_pow10(q, s - new_scale, Dropped::kZero);
  u128 r = q.low128();
  if (number_detail::should_round_up(d, r & 1, mode)) ++r;  // r <= kMaxMantissa / 10 + 1
  return make(r, new_scale, is_sign_negative());
}

Decimal Decimal::rounded(uint32_t digits, RoundingMode mode) const noexcept {
  if (scale() <= digits) return *this;
  return *rescaled(digits, mode);  // lowering the scale never fails
}

std::optional<int64_t> Decimal::to_int64_exact() const noexcept {
  Decimal t = trimmed();
  if (t.scale() != 0) return std::nullopt;
  u128 m = t.mantissa();
  if (t.is_sign_negative()) {
    if (m > (u128(1) << 63)) return std::nullopt;
    return int64_t(0 - uint64_t(m));
  }
  if (m > u128(INT64_MAX)) return std::nullopt;
  return int64_t(m);
}

// ---- comparison and hashing ---------------------------------------------------------------

std::weak_ordering Decimal::compare_general(const Decimal& a, const Decimal& b) noexcept {
  bool az = a.is_zero(), bz = b.is_zero();
  if (az && bz) return std::weak_ordering::equivalent;
  bool an = a.is_sign_negative() && !az;
  bool bn = b.is_sign_negative() && !bz;
  if (an != bn) return an ? std::weak_ordering::less : std::weak_ordering::greater;
  int c = compare_magnitude(a.mantissa(), a.scale(), b.mantissa(), b.scale());
  if (an) c = -c;
  return c < 0 ? std::weak_ordering::less
               : (c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent);
}

size_t Decimal::hash() const noexcept {
  UInt128 bits = normalized().bits_;
  return size_t(mix64(uint64_t(bits) ^ mix64(uint64_t(bits >> 64) + 0x9e3779b97f4a7c15ull)));
}

// ---- checked arithmetic -------------------------------------------------------------------

std::optional<Decimal> Decimal::mul_general(const Decimal& a, const Decimal& b) noexcept {
  bool neg = a.is_sign_negative() != b.is_sign_negative();
  u128 ma = a.mantissa(), mb = b.mantissa();
  uint32_t s = a.scale() + b.scale();
  if ((ma >> 64) == 0 && (mb >> 64) == 0) {
    u128 p = ma * mb;
    if (p <= kMaxMantissa && s <= kMaxScale) return make(p, s, neg);
    return fit_to_decimal(Wide128::from(p), s, neg);
  }
  return fit_to_decimal(number_detail::mul_full(Wide128::from(ma), Wide128::from(mb)), s, neg);
}

std::optional<Decimal> Decimal::checked_div(const Decimal& rhs) const noexcept {
  u128 mb = rhs.mantissa();
  if (mb == 0) return std::nullopt;
  bool neg = is_sign_negative() != rhs.is_sign_negative();
  uint32_t sa = scale(), sb = rhs.scale();
  uint32_t ideal = sa > sb ? sa - sb : 0;
  u128 ma = mantissa();
  if (ma == 0) return make(0, ideal, neg);

  // The quotient at scale 28: floor(ma × 10^(28 + sb - sa) / mb), with the remainder
  // classified for rounding. ma × 10^56 < 2^283 fits five limbs.
  WideUint<5> n = WideUint<5>::from(ma);
  unsigned e = kMaxScale + sb - sa;
  while (e > 0) {
    unsigned step = std::min(e, 19u);
    n.mul_small(number_detail::kPow10u64[step]);
    e -= step;
  }
  u128 rem = n.div_u96(mb);
  Dropped tail = number_detail::classify(rem, mb, false);
  bool exact = false;
  auto q = fit_to_decimal(n, kMaxScale, neg, tail, RoundingMode::kHalfEven, &exact);
  if (!q || !exact || q->scale() <= ideal) return q;
  // An exact quotient is given at the smallest scale that holds it, but not below the
  // scale the operands suggest (1.50 / 1 stays 1.50, 6 / 2 is 3).
  u128 m = q->mantissa();
  uint32_t s = q->scale();
  while (s > ideal && m % 10 == 0) {
    m /= 10;
    --s;
  }
  return make(m, s, neg);
}

std::optional<Decimal> Decimal::checked_pow(const Decimal& exponent) const noexcept {
  static const Decimal kOne = Decimal::one();
  if (exponent.is_zero()) return kOne;
  if (is_zero()) return Decimal();
  if (*this == kOne) return kOne;
  if (exponent == kOne) return *this;
  Decimal y = exponent.trimmed();
  if (y.scale() == 0) {
    u128 n = y.mantissa();
    if (n >= (u128(1) << 32)) return std::nullopt;
    auto p = pow_integer(*this, uint32_t(n));
    if (!p || !y.is_sign_negative()) return p;
    return kOne.checked_div(*p);
  }
  return number_detail::pow_fractional(*this, y);
}

}  // namespace vorelm
