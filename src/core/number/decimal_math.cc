// Natural logarithm, exponential and fractional powers of Decimals.
//
// All three work in binary fixed point with 192 fractional bits in 256-bit integers and
// round once, at the end, to the finest Decimal that holds the result. Why that is enough
// for a correctly rounded 28-digit result:
//   - exp: after the reduction x = k·ln2 + r (r in [0, ln2)), e^r comes from 17 Taylor
//     terms of r/1024 (the first omitted term is below 2^-210) and ten squarings, each
//     doubling the relative error: about 2^-180 in all, with k·ln2 off by under 2^-184.
//   - ln: ln(m) for the mantissa m = f·2^e, f in [1, 2), by two Newton steps
//     y += f·e^-y - 1 from the double logarithm (error 2^-52 -> 2^-105 -> 2^-190 plus
//     the exp error), then + e·ln2 - scale·ln10: an absolute error below 2^-175.
//   - The results need at most 2^-100 (a relative 10^-29, or an absolute 10^-28): the
//     rounding can only go wrong when the exact value lies within ~2^-170 of a rounding
//     boundary, which for these transcendental values does not occur in practice.
#include <cmath>

#include "number/decimal.h"
#include "number/decimal_internal.h"

namespace vorelm {

using number_detail::Dropped;
using number_detail::mul_full;
using number_detail::resize;
using number_detail::u128;
using number_detail::WideUint;
using Wide256 = WideUint<4>;
using W6 = WideUint<6>;

namespace {

constexpr unsigned kFrac = 192;  // fractional bits of the fixed-point values

// round(ln 2 × 2^192) and round(ln 10 × 2^192).
constexpr Wide256 kLn2 = {{0x40f343267298b62eull, 0xc9e3b39803f2f6afull, 0xb17217f7d1cf79abull, 0}};
constexpr Wide256 kLn10 = {{0x8a3fb3e76977e43aull, 0xa95b58ae0b4c28a3ull, 0x4d763776aaa2b05bull, 2}};
constexpr Wide256 kOne = {{0, 0, 0, 1}};
constexpr double kLn2Double = 0.6931471805599453;

// A signed fixed-point value: (-1)^neg × mag × 2^-192.
struct Fixed {
  bool neg = false;
  Wide256 mag;
};

Fixed add(const Fixed& a, const Fixed& b) {
  Fixed r;
  if (a.neg == b.neg) {
    r = a;
    r.mag.add(b.mag);
    return r;
  }
  if (compare(a.mag, b.mag) >= 0) {
    r = a;
    r.mag.sub(b.mag);
  } else {
    r = b;
    r.mag.sub(a.mag);
  }
  return r;
}

Fixed negate(Fixed a) {
  a.neg = !a.neg;
  return a;
}

// a × b, truncated to 192 fractional bits (both below 2^64 in value).
Wide256 mul_fixed(const Wide256& a, const Wide256& b) {
  WideUint<8> p = mul_full(a, b);
  p.shr(kFrac);
  return resize<4>(p);
}

double approx(const Fixed& a) {
  Wide256 t = a.mag;
  t.shr(kFrac - 64);
  double v = std::ldexp(double(t.low128()), -64);
  return a.neg ? -v : v;
}

Fixed fixed_from_double(double d) {
  Fixed r;
  r.neg = d < 0;
  r.mag = Wide256::from(u128(std::ldexp(std::fabs(d), 64)));
  r.mag.shl(kFrac - 64);
  return r;
}

// 2^192 / n! for n = 0..17: the Taylor coefficients of exp.
struct InverseFactorials {
  Wide256 c[18];
  InverseFactorials() {
    c[0] = kOne;
    for (unsigned n = 1; n < 18; ++n) {
      c[n] = c[n - 1];
      c[n].div_small(n);
    }
  }
};

// e^y = mag × 2^(k - 192), with mag in [1, 2) as a fixed-point value. Requires |y| < 2^9.
struct Exp2Form {
  Wide256 mag;
  int k;
};

Exp2Form exp_fixed(const Fixed& y) {
  static const InverseFactorials kInv;
  int k = int(std::floor(approx(y) / kLn2Double));
  Fixed r;
  for (;;) {
    Fixed kl;
    kl.neg = k < 0;
    kl.mag = kLn2;
    kl.mag.mul_small(uint64_t(k < 0 ? -k : k));
    r = add(y, negate(kl));
    if (r.neg && !r.mag.is_zero()) {
      --k;
    } else if (compare(r.mag, kLn2) >= 0) {
      ++k;
    } else {
      break;
    }
  }
  Wide256 t = r.mag;
  t.shr(10);
  Wide256 p = kInv.c[17];
  for (unsigned n = 17; n-- > 0;) {
    p = mul_fixed(p, t);
    p.add(kInv.c[n]);
  }
  for (int i = 0; i < 10; ++i) p = mul_fixed(p, p);
  return {p, k};
}

// ln(x) for x > 0.
Fixed ln_fixed(const Decimal& x) {
  u128 m = x.mantissa();
  unsigned e = (m >> 64) ? 127 - std::countl_zero(uint64_t(m >> 64))
                         : 63 - std::countl_zero(uint64_t(m));
  Wide256 f = Wide256::from(m);
  f.shl(kFrac - e);  // f = m / 2^e in [1, 2)
  Fixed y = fixed_from_double(std::log(std::ldexp(double(m), -int(e))));
  for (int step = 0; step < 2; ++step) {
    Exp2Form ex = exp_fixed(negate(y));
    Wide256 prod = mul_fixed(f, ex.mag);
    if (ex.k < 0) prod.shr(unsigned(-ex.k));
    else prod.shl(unsigned(ex.k));
    Fixed delta;
    if (compare(prod, kOne) >= 0) {
      delta.mag = prod;
      delta.mag.sub(kOne);
    } else {
      delta.neg = true;
      delta.mag = kOne;
      delta.mag.sub(prod);
    }
    y = add(y, delta);
  }
  Fixed e_ln2{false, kLn2};
  e_ln2.mag.mul_small(e);
  Fixed s_ln10{true, kLn10};
  s_ln10.mag.mul_small(x.scale());
  return add(add(y, e_ln2), s_ln10);
}

// The finest Decimal for (-1)^neg × mag × 2^-shift (shift > 0): the largest scale <= 28
// whose rounded (half even) mantissa fits 96 bits. Empty when scale 0 does not fit.
std::optional<Decimal> binary_to_decimal(const Wide256& mag, unsigned shift, bool neg) {
  int s = int(Decimal::kMaxScale);
  while (s >= 0) {
    W6 scaled = mul_full(resize<4>(mag), WideUint<2>::from(number_detail::kPow10.v[s]));
    bool half = scaled.bit(shift - 1);
    bool below = scaled.any_below(shift - 1);
    scaled.shr(shift);
    Dropped d = half ? (below ? Dropped::kAboveHalf : Dropped::kHalf)
                     : (below ? Dropped::kBelowHalf : Dropped::kZero);
    unsigned bits = scaled.bit_length();
    if (bits <= 97 && scaled.fits_u128()) {
      u128 q = scaled.low128();
      if (number_detail::should_round_up(d, q & 1, RoundingMode::kHalfEven)) ++q;
      if (q <= Decimal::kMaxMantissa) return DecimalBuilder::make(q, unsigned(s), neg);
    }
    // Too wide: drop as many digits as the excess bits surely need, at least one.
    int drop = bits > 97 ? int((bits - 97) * 30103u / 100000u) : 0;
    s -= drop > 0 ? drop : 1;
  }
  return std::nullopt;
}

// The decimal x as a fixed-point value; empty when |x| >= 2^9 (beyond every useful
// argument of exp).
std::optional<Fixed> decimal_to_fixed(const Decimal& x) {
  WideUint<5> n = WideUint<5>::from(x.mantissa());
  n.shl(kFrac);
  number_detail::divide_pow10(n, x.scale(), Dropped::kZero);
  if (n.bit_length() > kFrac + 9) return std::nullopt;
  return Fixed{x.is_sign_negative(), resize<4>(n)};
}

// e^t, where t is already a fixed-point value or known to be huge.
std::optional<Decimal> exp_of(const std::optional<Fixed>& t, bool huge_negative) {
  if (!t) {
    // e^t for |t| >= 512: overflow, or a value far below the smallest scale-28 digit.
    if (huge_negative) return DecimalBuilder::make(0, Decimal::kMaxScale, false);
    return std::nullopt;
  }
  Exp2Form ex = exp_fixed(*t);
  // value = mag × 2^(k - 192); k > 96 surely overflows, k < -200 is surely below 10^-28.
  if (ex.k > 96) return std::nullopt;
  if (ex.k < -200) return DecimalBuilder::make(0, Decimal::kMaxScale, false);
  return binary_to_decimal(ex.mag, unsigned(int(kFrac) - ex.k), false);
}

}  // namespace

std::optional<Decimal> Decimal::checked_ln() const noexcept {
  if (is_zero() || is_sign_negative()) return std::nullopt;
  if (*this == Decimal::one()) return Decimal();
  Fixed l = ln_fixed(*this);
  return binary_to_decimal(l.mag, kFrac, l.neg);
}

std::optional<Decimal> Decimal::checked_exp() const noexcept {
  if (is_zero()) return Decimal::one();
  return exp_of(decimal_to_fixed(*this), is_sign_negative());
}

namespace number_detail {

std::optional<Decimal> pow_fractional(const Decimal& x, const Decimal& y) noexcept {
  // x != 0 here. t = y × ln|x|, with y = my × 10^-sy.
  Fixed l = ln_fixed(x.abs());
  W6 prod = mul_full(l.mag, WideUint<2>::from(y.mantissa()));
  divide_pow10(prod, y.scale(), Dropped::kZero);
  bool neg = l.neg != y.is_sign_negative();
  std::optional<Fixed> t;
  if (prod.bit_length() <= kFrac + 9) t = Fixed{neg, resize<4>(prod)};
  auto r = exp_of(t, neg);
  if (r && x.is_sign_negative()) return r->negated();
  return r;
}

}  // namespace number_detail

}  // namespace vorelm
