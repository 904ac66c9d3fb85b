// Helpers shared by the number module's source files: powers of ten, digit dropping with
// exact rounding information, and the reduction of a wide exact magnitude to the finest
// Decimal that holds it. Private to src/core/number.
#pragma once

#include <algorithm>
#include <optional>

#include "number/decimal.h"
#include "number/wide_uint.h"

namespace vorelm::number_detail {

// kPow10 (10^0 .. 10^38 as u128) comes from decimal.h.
// kPow10u64 (10^0 .. 10^19 as uint64_t) comes from decimal.h as well.

// What was dropped below the kept digits, relative to half a unit of the last kept digit.
enum class Dropped { kZero, kBelowHalf, kHalf, kAboveHalf };

constexpr bool should_round_up(Dropped d, bool odd, RoundingMode mode) noexcept {
  switch (mode) {
    case RoundingMode::kHalfEven:
      return d == Dropped::kAboveHalf || (d == Dropped::kHalf && odd);
    case RoundingMode::kHalfUp:
      return d == Dropped::kAboveHalf || d == Dropped::kHalf;
    case RoundingMode::kTowardZero:
      return false;
  }
  return false;
}

// Classifies remainder `rem` of a division by `divisor` (rem < divisor), with `sticky`
// set when something nonzero lies further below.
constexpr Dropped classify(u128 rem, u128 divisor, bool sticky) noexcept {
  if (rem == 0) return sticky ? Dropped::kBelowHalf : Dropped::kZero;
  // rem < divisor < 2^127 in every use, so 2 * rem does not overflow.
  u128 twice = rem * 2;
  if (twice < divisor) return Dropped::kBelowHalf;
  if (twice == divisor) return sticky ? Dropped::kAboveHalf : Dropped::kHalf;
  return Dropped::kAboveHalf;
}

// n /= 10^r (floor). `tail` describes what already lay below n (a remainder of an earlier
// division); the result describes everything dropped, relative to the new last digit.
template <size_t N>
Dropped divide_pow10(WideUint<N>& n, unsigned r, Dropped tail) noexcept {
  if (r == 0) return tail;
  bool sticky = tail != Dropped::kZero;
  // The least significant digits go first; only the last (most significant) chunk is
  // compared with half, the earlier ones just make the tail sticky.
  while (r > 19) {
    sticky |= n.div_small(kPow10u64[19]) != 0;
    r -= 19;
  }
  uint64_t rem = n.div_small(kPow10u64[r]);
  return classify(rem, kPow10u64[r], sticky);
}

// The finest Decimal for the exact magnitude `n` × 10^-scale (plus `tail` below it): the
// largest scale <= min(scale, 28) at which the rounded mantissa fits 96 bits. Empty when
// even scale 0 does not fit (the integer part needs more than 96 bits). `exact` (when
// given) tells whether nothing nonzero was dropped.
template <size_t N>
std::optional<Decimal> fit_to_decimal(const WideUint<N>& n, unsigned scale, bool negative,
                                      Dropped tail = Dropped::kZero,
                                      RoundingMode mode = RoundingMode::kHalfEven,
                                      bool* exact = nullptr) noexcept {
  unsigned r = scale > Decimal::kMaxScale ? scale - Decimal::kMaxScale : 0;
  unsigned bits = n.bit_length();
  // n >= 2^(bits-1) and the kept part must stay below 2^96, so at least
  // floor((bits - 97) × log10 2) digits must go.
  if (bits > 97) r = std::max(r, (bits - 97) * 30103u / 100000u);
  if (r > scale) return std::nullopt;
  WideUint<N> q = n;
  Dropped d = divide_pow10(q, r, tail);
  for (;;) {
    if (q.fits_u128()) {
      u128 m = q.low128();
      if (m <= Decimal::kMaxMantissa && should_round_up(d, m & 1, mode)) ++m;
      if (m <= Decimal::kMaxMantissa) {
        if (exact) *exact = d == Dropped::kZero;
        return DecimalBuilder::make(m, scale - r, negative);
      }
    }
    // One digit more; the earlier quotient already holds all that matters
    // (floor(floor(n / 10^r) / 10) = floor(n / 10^(r + 1))).
    if (++r > scale) return std::nullopt;
    d = divide_pow10(q, 1, d);
  }
}

// Fractional powers, ln and exp live in the math source; checked_pow reaches the first.
std::optional<Decimal> pow_fractional(const Decimal& x, const Decimal& y) noexcept;

}  // namespace vorelm::number_detail
