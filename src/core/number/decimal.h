// Decimal: the 96-bit decimal number of the language.
//
// value = (-1)^sign × mantissa × 10^-scale, mantissa < 2^96, scale 0..28. The scale is
// part of the value as written (1.5 and 1.50 compare equal but print differently), and a
// zero may carry either sign. The whole value is packed into one unsigned __int128 laid
// out like the four 32-bit words of the stored signature form: bits 0..95 the mantissa,
// bits 112..119 the scale, bit 127 the sign.
//
// Nothing here throws or raises: every operation that may not have a representable
// result returns std::optional (arithmetic) or Result (text, where the reason matters).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace vorelm {

using UInt128 = unsigned __int128;

namespace number_detail {
struct Pow10Table {
  UInt128 v[39];  // 10^0 .. 10^38
};
constexpr Pow10Table make_pow10_table() noexcept {
  Pow10Table t{};
  UInt128 p = 1;
  for (auto& v : t.v) {
    v = p;
    p *= 10;
  }
  return t;
}
inline constexpr Pow10Table kPow10 = make_pow10_table();
inline constexpr uint64_t kPow10u64[20] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull};
// kAlignLimit.v[d]: the largest mantissa whose product with 10^d stays below 2^126, so
// that a sum or difference of two such values still fits a signed 128-bit integer.
inline constexpr Pow10Table kAlignLimit = [] {
  Pow10Table t{};
  for (unsigned d = 0; d < 39; ++d) t.v[d] = ((UInt128(1) << 126) - 1) / kPow10.v[d];
  return t;
}();
// kSmall.limit[d]: the largest mantissa whose product with 10^d stays below 2^62, so
// that sums of two such values are plain int64 arithmetic; kSmall.pow[d] is 10^d. Both
// are 0 where 10^d alone is too large, so that every scale difference indexes them.
inline constexpr auto kSmall = [] {
  struct {
    uint64_t limit[39];
    uint64_t pow[39];
  } t{};
  for (unsigned d = 0; d < 19; ++d) {
    t.limit[d] = ((uint64_t(1) << 62) - 1) / kPow10u64[d];
    t.pow[d] = kPow10u64[d];
  }
  return t;
}();
}  // namespace number_detail

// How digits are dropped when a value must lose fractional digits.
enum class RoundingMode {
  kHalfEven,    // ties to the even digit; the rounding of the checked arithmetic
  kHalfUp,      // ties away from zero
  kTowardZero,  // truncation
};

class Decimal {
 public:
  static constexpr uint32_t kMaxScale = 28;
  static constexpr UInt128 kMaxMantissa = (UInt128(1) << 96) - 1;

  // Positive zero at scale 0.
  constexpr Decimal() noexcept = default;

  // ---- construction -------------------------------------------------------------------
  // Fails when mantissa > kMaxMantissa or scale > kMaxScale.
  static std::optional<Decimal> from_parts(UInt128 mantissa, uint32_t scale, bool negative) noexcept;
  // The integer at scale 0 (every int64 fits).
  static Decimal from_int64(int64_t value) noexcept;
  // value × 10^-decimals, exactly, keeping `decimals` as the scale (3500 with 3 decimals is
  // 3.500). Fails when decimals > 28. This is the decoding of integer-plus-decimal-count
  // inputs.
  static std::optional<Decimal> from_int64_scaled(int64_t value, uint64_t decimals) noexcept;
  // As from_int64_scaled for a magnitude with a separate sign (arbitrary-size integers
  // that the caller has already bounded to 128 bits); fails when magnitude ≥ 2^96 or
  // decimals > 28.
  static std::optional<Decimal> from_magnitude_scaled(UInt128 magnitude, bool negative,
                                                      uint64_t decimals) noexcept;
  static Decimal zero() noexcept { return Decimal(); }
  static Decimal one() noexcept { return from_int64(1); }

  // ---- parts ----------------------------------------------------------------------------
  UInt128 mantissa() const noexcept { return bits_ & kMaxMantissa; }
  uint32_t scale() const noexcept { return uint32_t(bits_ >> 112) & 0xff; }
  // The sign bit (set for -0 as well).
  bool is_sign_negative() const noexcept { return (bits_ >> 127) != 0; }
  bool is_zero() const noexcept { return mantissa() == 0; }
  // Strictly below / above zero (a negative zero is neither).
  bool is_negative() const noexcept { return is_sign_negative() && !is_zero(); }
  bool is_positive() const noexcept { return !is_sign_negative() && !is_zero(); }
  // The four little-endian 32-bit words of the stored form: low, middle and high words of
  // the mantissa, then flags (scale in bits 16..23, sign in bit 31).
  uint32_t low_word() const noexcept { return uint32_t(bits_); }
  uint32_t mid_word() const noexcept { return uint32_t(bits_ >> 32); }
  uint32_t high_word() const noexcept { return uint32_t(bits_ >> 64); }
  uint32_t flags_word() const noexcept { return uint32_t(bits_ >> 96); }

  // ---- sign and scale -------------------------------------------------------------------
  Decimal negated() const noexcept { return Decimal(bits_ ^ kSignBit); }
  // Sign cleared; mantissa and scale unchanged (abs of -0.50 is 0.50).
  Decimal abs() const noexcept { return Decimal(bits_ & ~kSignBit); }
  // Trailing fractional zeros removed (1.500 -> 1.5, 100 stays 100); the sign is kept,
  // also on zero (-0.00 -> -0).
  Decimal trimmed() const noexcept;
  // The representative of the value: trimmed, and every zero becomes +0 at scale 0. Equal
  // decimals have identical normalized forms (this is what hashing and the parameter
  // signature use).
  Decimal normalized() const noexcept;
  // The same value at exactly `new_scale` fractional digits. Raising the scale fails when
  // the mantissa would overflow or new_scale > 28; lowering it rounds with `mode`.
  std::optional<Decimal> rescaled(uint32_t new_scale,
                                  RoundingMode mode = RoundingMode::kHalfEven) const noexcept;
  // At most `digits` fractional digits (a smaller scale is kept as it is).
  Decimal rounded(uint32_t digits, RoundingMode mode = RoundingMode::kHalfEven) const noexcept;
  // The integer part, toward zero, at scale 0 (-2.7 -> -2).
  Decimal truncated() const noexcept { return rounded(0, RoundingMode::kTowardZero); }
  // The value as int64 when it is an integer in range (any scale: 5.00 -> 5).
  std::optional<int64_t> to_int64_exact() const noexcept;

  // ---- comparison and hashing -----------------------------------------------------------
  // Numeric: independent of scale, and -0 equals 0.
  friend std::weak_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept {
    // Both aligned to the larger scale as signed 128-bit integers, without branches on
    // the (unpredictable) signs and scales; only very wide values take the general path.
    __int128 ka, kb;
    if (!a.aligned_keys(b, ka, kb)) [[unlikely]]
      return compare_general(a, b);
    return ka <=> kb;
  }
  // Spelled out so that a plain a < b is one integer comparison, not a branchy ordering
  // object.
  friend bool operator==(const Decimal& a, const Decimal& b) noexcept {
    __int128 ka, kb;
    if (!a.aligned_keys(b, ka, kb)) [[unlikely]]
      return compare_general(a, b) == 0;
    return ka == kb;
  }
  friend bool operator<(const Decimal& a, const Decimal& b) noexcept {
    UInt128 ma, mb;
    if (!a.aligned_magnitudes(b, ma, mb)) [[unlikely]]
      return compare_general(a, b) < 0;
    bool an = a.is_sign_negative(), bn = b.is_sign_negative();
    bool same_sign_less = an ? mb < ma : ma < mb;
    bool other_sign_less = an && (ma | mb) != 0;  // -x < +y unless both are zeros
    return an == bn ? same_sign_less : other_sign_less;
  }
  friend bool operator>(const Decimal& a, const Decimal& b) noexcept { return b < a; }
  friend bool operator<=(const Decimal& a, const Decimal& b) noexcept { return !(b < a); }
  friend bool operator>=(const Decimal& a, const Decimal& b) noexcept { return !(a < b); }
  // Same sign bit, mantissa and scale (1.5 is not identical to 1.50).
  bool identical(const Decimal& other) const noexcept { return bits_ == other.bits_; }
  // Consistent with ==: equal values hash alike whatever their scale or zero sign.
  size_t hash() const noexcept;

  // ---- checked arithmetic ---------------------------------------------------------------
  // Exact when the result fits 96 bits at a scale up to 28; otherwise fractional digits
  // are rounded away (half even). Fails only when the integer part needs more than 96
  // bits: (2^96 - 1) + 1 fails. Zero signs follow the usual rules: -0 + -0 is -0,
  // x - x is +0, and a product or quotient is negative when exactly one operand is.
  std::optional<Decimal> checked_add(const Decimal& rhs) const noexcept;
  std::optional<Decimal> checked_sub(const Decimal& rhs) const noexcept;
  std::optional<Decimal> checked_mul(const Decimal& rhs) const noexcept;
  // Fails when rhs is zero or the quotient's integer part overflows. An exact quotient is
  // given at the scale max(0, scale - rhs.scale), or the smallest larger scale that holds
  // it (1/4 = 0.25, 1.50/1 = 1.50, 6/2 = 3); otherwise as many fractional digits as fit,
  // at most 28, rounded half even (1/3 = 0.3333333333333333333333333333).
  std::optional<Decimal> checked_div(const Decimal& rhs) const noexcept;
  // The language's power, rule by rule:
  //   y = 0 -> 1; x = 0 -> 0; x = 1 -> 1; y = 1 -> x;
  //   integral y = n (after trimming): |n| >= 2^32 fails; n = 2 is x*x; n >= 3 is
  //   square-and-multiply with checked multiplications, trimmed; n < 0 is 1 / x^|n|;
  //   fractional y: exp(y × ln|x|), negated when x < 0 ((-8)^0.5 is about -2.828).
  // Example failure: 10^29 (integer part beyond 96 bits).
  std::optional<Decimal> checked_pow(const Decimal& exponent) const noexcept;
  // Natural logarithm, correctly rounded to the largest scale (<= 28) that fits. Fails
  // for x <= 0. ln(1) is 0 at scale 0.
  std::optional<Decimal> checked_ln() const noexcept;
  // e^x, correctly rounded to the largest scale (<= 28) that fits; exp(0) is 1 at scale
  // 0. Fails when the result exceeds 2^96 - 1 (x above about 66.54); a result too small
  // for scale 28 is 0.0000000000000000000000000000.
  std::optional<Decimal> checked_exp() const noexcept;

  // ---- text -----------------------------------------------------------------------------
  // Canonical text: "-" for a set sign (also "-0"), the integer digits (at least one),
  // and when scale > 0 a "." with exactly `scale` digits; never an exponent.
  std::string to_string() const;
  void append_to(std::string& out) const;
  // Plain notation: optional sign, digits, optionally "." and further digits ("1." is 1).
  // More than 28 fractional digits are rounded half even to fit. Fails with a reason.
  static Result<Decimal> parse_plain(std::string_view text);
  // Scientific notation: a plain mantissa, "e" or "E", a signed or unsigned integer
  // exponent; the scale is the mantissa's scale minus the exponent (2.5E-2 is 0.025,
  // 1e3 is 1000). Fails when the scale would exceed 28 or the value 96 bits.
  static Result<Decimal> parse_scientific(std::string_view text);
  // parse_plain, and when that fails parse_scientific (the reading of caller text).
  static Result<Decimal> from_text(std::string_view text);
  // Whether `text` is shaped as a plain or scientific decimal, whatever its size: what
  // from_text refuses with this shape, it refuses only because the value does not fit.
  static bool has_decimal_shape(std::string_view text) noexcept;

  // ---- doubles --------------------------------------------------------------------------
  // Integer part and fraction converted separately, then rounded at 10^scale, so 1.1
  // gives the double nearest 1.1.
  double to_double() const noexcept;
  // Exact binary value reduced to a 96-bit mantissa at scale <= 28 (half up), then
  // decimal digits dropped (half up, one at a time) while the mantissa is at least 2^52,
  // then trailing zeros removed: 0.1 -> 0.1, 1/3 -> 0.3333333333333333. Zero keeps its
  // sign; a value too small for scale 28 becomes 0. Fails for NaN, infinities and
  // magnitudes of 2^96 or more.
  static std::optional<Decimal> from_double(double value) noexcept;

  // to_double() of the value magnitude × 10^-decimals with the given sign, without
  // building a Decimal; NaN when decimals exceeds kMaxScale.
  static double scaled_to_double(uint64_t magnitude, bool negative, uint32_t decimals) noexcept;
  // scaled_to_double of each of `count` signed integers, into `out`: the conversion of a
  // series' stored values, made for long arrays.
  static void scaled_to_doubles(const int64_t* values, size_t count, uint32_t decimals, double* out) noexcept;

 private:
  static constexpr UInt128 kSignBit = UInt128(1) << 127;
  constexpr explicit Decimal(UInt128 bits) noexcept : bits_(bits) {}
  // The complete operations; the inline members above handle the common cases (operands
  // that align within 128 bits, results that need no rounding) and call these otherwise.
  static std::optional<Decimal> add_general(const Decimal& a, const Decimal& b, bool b_negative) noexcept;
  static std::optional<Decimal> mul_general(const Decimal& a, const Decimal& b) noexcept;
  static std::weak_ordering compare_general(const Decimal& a, const Decimal& b) noexcept;
  std::optional<Decimal> add_signed(const Decimal& rhs, bool rhs_negative) const noexcept;
  // Both values as signed integers at the larger of the two scales, when both magnitudes
  // stay below 2^126 there (so that their sum fits as well); -0 becomes 0.
  bool aligned_keys(const Decimal& rhs, __int128& ka, __int128& kb,
                    bool rhs_negative) const noexcept {
    UInt128 a, b;
    if (!aligned_magnitudes(rhs, a, b)) return false;
    __int128 sign_a = -__int128(is_sign_negative()), sign_b = -__int128(rhs_negative);
    ka = (__int128(a) ^ sign_a) - sign_a;
    kb = (__int128(b) ^ sign_b) - sign_b;
    return true;
  }
  // Both values as signed 64-bit integers at the larger of the two scales, when both
  // magnitudes stay below 2^62 there: the cheapest tier, enough for most prices and
  // amounts.
  bool aligned_small(const Decimal& rhs, int64_t& ka, int64_t& kb, bool rhs_negative) const noexcept {
    uint32_t sa = scale(), sb = rhs.scale();
    uint32_t s = sa > sb ? sa : sb;
    uint32_t da = s - sa, db = s - sb;
    UInt128 ma = mantissa(), mb = rhs.mantissa();
    if (ma > number_detail::kSmall.limit[da] || mb > number_detail::kSmall.limit[db])
      return false;
    uint64_t a = uint64_t(ma) * number_detail::kSmall.pow[da];
    uint64_t b = uint64_t(mb) * number_detail::kSmall.pow[db];
    uint64_t sign_a = 0 - uint64_t(is_sign_negative()), sign_b = 0 - uint64_t(rhs_negative);
    ka = int64_t((a ^ sign_a) - sign_a);
    kb = int64_t((b ^ sign_b) - sign_b);
    return true;
  }
  // Both magnitudes at the larger of the two scales, when both stay below 2^126 there.
  bool aligned_magnitudes(const Decimal& rhs, UInt128& a, UInt128& b) const noexcept {
    uint32_t sa = scale(), sb = rhs.scale();
    uint32_t s = sa > sb ? sa : sb;
    uint32_t da = s - sa, db = s - sb;
    UInt128 ma = mantissa(), mb = rhs.mantissa();
    if (((ma | mb) >> 64) == 0 && (da | db) < 20) [[likely]] {
      // One 64 x 64 -> 128 multiplication each; products stay below 2^127.
      a = UInt128(uint64_t(ma)) * number_detail::kPow10u64[da];
      b = UInt128(uint64_t(mb)) * number_detail::kPow10u64[db];
      if (((a | b) >> 126) != 0) return false;
    } else {
      if (ma > number_detail::kAlignLimit.v[da] || mb > number_detail::kAlignLimit.v[db])
        return false;
      a = ma * number_detail::kPow10.v[da];
      b = mb * number_detail::kPow10.v[db];
    }
    return true;
  }
  bool aligned_keys(const Decimal& rhs, __int128& ka, __int128& kb) const noexcept {
    return aligned_keys(rhs, ka, kb, rhs.is_sign_negative());
  }
  static constexpr Decimal make(UInt128 mantissa, uint32_t scale, bool negative) noexcept {
    return Decimal(mantissa | (UInt128(scale) << 112) | (negative ? kSignBit : UInt128(0)));
  }
  friend class DecimalBuilder;

  UInt128 bits_ = 0;
};

// Internal construction without checks, for the number module's own files.
class DecimalBuilder {
 public:
  // Requires mantissa <= kMaxMantissa and scale <= kMaxScale (not checked).
  static constexpr Decimal make(UInt128 mantissa, uint32_t scale, bool negative) noexcept {
    return Decimal::make(mantissa, scale, negative);
  }
};

inline std::optional<Decimal> Decimal::add_signed(const Decimal& rhs, bool rhs_negative) const noexcept {
  uint32_t s = scale() > rhs.scale() ? scale() : rhs.scale();
  int64_t sa, sb;
  if (aligned_small(rhs, sa, sb, rhs_negative)) [[likely]] {
    int64_t sum = sa + sb;  // |sum| < 2^63
    uint64_t m = sum < 0 ? 0 - uint64_t(sum) : uint64_t(sum);
    // The sign without branches (it is unpredictable): that of the sum, and a zero sum
    // is +0 unless both operands were negative zeros (-0 + -0 is -0).
    uint64_t neg = (uint64_t(sum) >> 63) |
                   (uint64_t(sum == 0) & uint64_t(is_sign_negative()) & uint64_t(rhs_negative));
    return Decimal(UInt128(m) | (UInt128(s) << 112) | (UInt128(neg) << 127));
  }
  __int128 ka, kb;
  if (aligned_keys(rhs, ka, kb, rhs_negative)) [[likely]] {
    __int128 sum = ka + kb;
    UInt128 m = sum < 0 ? UInt128(-sum) : UInt128(sum);
    if (m <= kMaxMantissa) [[likely]] {
      uint64_t neg = uint64_t(UInt128(sum) >> 127) |
                     (uint64_t(sum == 0) & uint64_t(is_sign_negative()) & uint64_t(rhs_negative));
      return Decimal(m | (UInt128(s) << 112) | (UInt128(neg) << 127));
    }
  }
  return add_general(*this, rhs, rhs_negative);
}

inline std::optional<Decimal> Decimal::checked_add(const Decimal& rhs) const noexcept {
  return add_signed(rhs, rhs.is_sign_negative());
}

inline std::optional<Decimal> Decimal::checked_sub(const Decimal& rhs) const noexcept {
  return add_signed(rhs, !rhs.is_sign_negative());
}

inline std::optional<Decimal> Decimal::checked_mul(const Decimal& rhs) const noexcept {
  UInt128 ma = mantissa(), mb = rhs.mantissa();
  uint32_t s = scale() + rhs.scale();
  if (((ma | mb) >> 64) == 0 && s <= kMaxScale) {
    UInt128 p = ma * mb;
    if (p <= kMaxMantissa) return make(p, s, is_sign_negative() != rhs.is_sign_negative());
  }
  return mul_general(*this, rhs);
}

}  // namespace vorelm

template <>
struct std::hash<vorelm::Decimal> {
  size_t operator()(const vorelm::Decimal& d) const noexcept { return d.hash(); }
};
