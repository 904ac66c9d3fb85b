// Decimal text: the canonical form and the plain and scientific readings.
#include <charconv>
#include <cstring>

#include "number/decimal.h"
#include "number/decimal_internal.h"

namespace vorelm {

using number_detail::Dropped;
using number_detail::u128;

namespace {

// Reasons of a failed reading; the callers put the text itself in their own context.
Error not_a_decimal_error() { return Error("not a decimal number"); }
Error out_of_range_error() { return Error("the value does not fit a 96-bit decimal"); }
Error scale_too_large_error() {
  return Error("the scale would exceed " + std::to_string(Decimal::kMaxScale) + " fractional digits");
}

// The digits of a plain-notation text, without the point.
struct PlainDigits {
  bool negative = false;
  std::string_view int_digits;
  std::string_view frac_digits;
};

// optional sign, at least one digit, optionally "." and any number of further digits.
bool split_plain(std::string_view text, PlainDigits& out) noexcept {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    out.negative = text[i] == '-';
    ++i;
  }
  size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == start) return false;
  out.int_digits = text.substr(start, i - start);
  out.frac_digits = {};
  if (i < text.size() && text[i] == '.') {
    size_t f = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    out.frac_digits = text.substr(f, i - f);
  }
  return i == text.size();
}

// Iterates the significant digits of int_digits followed by frac_digits.
struct DigitSeq {
  std::string_view a, b;  // a: integer digits with leading zeros removed; b: fraction
  size_t size() const { return a.size() + b.size(); }
  char operator[](size_t i) const { return i < a.size() ? a[i] : b[i - a.size()]; }
};

// The digits as one decimal: the first `keep` digits of `seq` form the mantissa, the rest
// are dropped with half-even rounding. Empty when the kept digits exceed 96 bits.
std::optional<u128> keep_digits(const DigitSeq& seq, size_t first, size_t keep) noexcept {
  // Leading zeros inside the fraction (0.000123) are skipped by `first`.
  if (keep > 30) return std::nullopt;
  u128 m = 0;
  for (size_t i = first; i < first + keep; ++i) m = m * 10 + unsigned(seq[i] - '0');
  size_t end = seq.size();
  if (first + keep < end) {
    unsigned d = unsigned(seq[first + keep] - '0');
    bool sticky = false;
    for (size_t i = first + keep + 1; i < end && !sticky; ++i) sticky = seq[i] != '0';
    Dropped dropped = d > 5 ? Dropped::kAboveHalf
                      : d == 5 ? (sticky ? Dropped::kAboveHalf : Dropped::kHalf)
                      : (d > 0 || sticky) ? Dropped::kBelowHalf
                                          : Dropped::kZero;
    if (number_detail::should_round_up(dropped, m & 1, RoundingMode::kHalfEven)) ++m;
  }
  if (m > Decimal::kMaxMantissa) return std::nullopt;
  return m;
}

// Exact reading of plain digits (no rounding): the mantissa, or empty when it needs more
// than 96 bits.
std::optional<u128> exact_mantissa(const PlainDigits& p) noexcept {
  size_t lead = 0;
  while (lead < p.int_digits.size() && p.int_digits[lead] == '0') ++lead;
  DigitSeq seq{p.int_digits.substr(lead), p.frac_digits};
  size_t first = 0;
  while (first < seq.size() && seq[first] == '0') ++first;
  if (seq.size() - first > 29) return std::nullopt;
  u128 m = 0;
  for (size_t i = first; i < seq.size(); ++i) m = m * 10 + unsigned(seq[i] - '0');
  if (m > Decimal::kMaxMantissa) return std::nullopt;
  return m;
}

// Appends the decimal digits of v (at least one).
size_t write_digits(u128 v, char* buf) noexcept {
  // v < 2^96 < 10^29: at most two 19-digit chunks.
  constexpr uint64_t kChunk = 10000000000000000000ull;
  char* p = buf;
  if (v >= kChunk) {
    uint64_t hi = uint64_t(v / kChunk), lo = uint64_t(v % kChunk);
    p = std::to_chars(p, buf + 40, hi).ptr;
    char tmp[20];
    char* e = std::to_chars(tmp, tmp + 20, lo).ptr;
    size_t n = size_t(e - tmp);
    std::memset(p, '0', 19 - n);
    std::memcpy(p + 19 - n, tmp, n);
    p += 19;
  } else {
    p = std::to_chars(p, buf + 40, uint64_t(v)).ptr;
  }
  return size_t(p - buf);
}

}  // namespace

void Decimal::append_to(std::string& out) const {
  char digits[40];
  size_t n = write_digits(mantissa(), digits);
  uint32_t s = scale();
  if (is_sign_negative()) out.push_back('-');
  if (s == 0) {
    out.append(digits, n);
    return;
  }
  if (n <= s) {
    out.append("0.");
    out.append(s - n, '0');
    out.append(digits, n);
    return;
  }
  out.append(digits, n - s);
  out.push_back('.');
  out.append(digits + (n - s), s);
}

std::string Decimal::to_string() const {
  std::string out;
  append_to(out);
  return out;
}

Result<Decimal> Decimal::parse_plain(std::string_view text) {
  PlainDigits p;
  if (!split_plain(text, p)) return Unexpected(not_a_decimal_error());
  size_t lead = 0;
  while (lead < p.int_digits.size() && p.int_digits[lead] == '0') ++lead;
  DigitSeq seq{p.int_digits.substr(lead), p.frac_digits};
  size_t first = 0;
  while (first < seq.size() && seq[first] == '0') ++first;
  size_t frac = p.frac_digits.size();
  // Drop as few trailing fraction digits as needed for scale <= 28 and 96 bits.
  size_t drop = frac > kMaxScale ? frac - kMaxScale : 0;
  size_t significant = seq.size() - first;
  if (significant > drop + 29) drop = significant - 29;
  for (; drop <= frac; ++drop) {
    size_t keep = seq.size() - drop;
    auto m = keep > first ? keep_digits(seq, first, keep - first)
                          : keep_digits(seq, keep, 0);
    if (m) return DecimalBuilder::make(*m, uint32_t(frac - drop), p.negative);
  }
  return Unexpected(out_of_range_error());
}

Result<Decimal> Decimal::parse_scientific(std::string_view text) {
  size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return Unexpected(not_a_decimal_error());
  PlainDigits p;
  if (!split_plain(text.substr(0, e), p)) return Unexpected(not_a_decimal_error());
  std::string_view exp_text = text.substr(e + 1);
  bool exp_negative = false;
  size_t i = 0;
  if (i < exp_text.size() && (exp_text[i] == '+' || exp_text[i] == '-')) {
    exp_negative = exp_text[i] == '-';
    ++i;
  }
  if (i == exp_text.size()) return Unexpected(not_a_decimal_error());
  // Saturate: any exponent beyond a few hundred is out of range anyway, but a zero
  // mantissa accepts every non-negative exponent.
  int64_t exponent = 0;
  for (; i < exp_text.size(); ++i) {
    char c = exp_text[i];
    if (c < '0' || c > '9') return Unexpected(not_a_decimal_error());
    if (exponent < 100000) exponent = exponent * 10 + (c - '0');
  }
  if (exp_negative) exponent = -exponent;

  auto m = exact_mantissa(p);
  if (!m) return Unexpected(out_of_range_error());
  int64_t scale = int64_t(p.frac_digits.size()) - exponent;
  if (scale > int64_t(kMaxScale)) return Unexpected(scale_too_large_error());
  if (scale >= 0) return DecimalBuilder::make(*m, uint32_t(scale), p.negative);
  if (*m == 0) return DecimalBuilder::make(0, 0, p.negative);
  if (-scale > 28) return Unexpected(out_of_range_error());
  u128 factor = number_detail::kPow10.v[-scale];
  if (*m > kMaxMantissa / factor) return Unexpected(out_of_range_error());
  return DecimalBuilder::make(*m * factor, 0, p.negative);
}

bool Decimal::has_decimal_shape(std::string_view text) noexcept {
  PlainDigits p;
  const size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return split_plain(text, p);
  std::string_view exponent = text.substr(e + 1);
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.remove_prefix(1);
  if (exponent.empty()) return false;
  for (char c : exponent) {
    if (c < '0' || c > '9') return false;
  }
  return split_plain(text.substr(0, e), p);
}

Result<Decimal> Decimal::from_text(std::string_view text) {
  auto plain = parse_plain(text);
  if (plain) return plain;
  auto sci = parse_scientific(text);
  if (sci) return sci;
  // A text of plain shape that did not fit says more than "not scientific".
  PlainDigits p;
  if (split_plain(text, p)) return plain;
  return sci;
}

}  // namespace vorelm
