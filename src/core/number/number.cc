// Number: text forms, conversions and NaN-propagating arithmetic.
#include "number/number.h"

#include <cmath>
#include <limits>

namespace vorelm {

namespace {

// Implements Number's text forms, double conversions, arithmetic, ordering and hashing by
// unwrapping each operand through decimal() and delegating to the matching Decimal method. A null
// decimal pointer marks NaN, and from_optional turns every empty checked result into NaN, so no
// operation here fails. Reading text tries a case-insensitive "nan", then Decimal::from_text, then
// the same again with underscores removed. Equality and hash treat every NaN alike, while compare
// gives no ordering at all for NaN.
bool is_nan_text(std::string_view text) noexcept {
  return text.size() == 3 && (text[0] | 0x20) == 'n' && (text[1] | 0x20) == 'a' &&
         (text[2] | 0x20) == 'n';
}

// Lifts a checked Decimal operation to Numbers: NaN if either side is NaN, otherwise NaN only when
// op returns an empty optional.
template <class Op>
Number binary(const Number& a, const Number& b, Op op) noexcept {
  const Decimal* x = a.decimal();
  const Decimal* y = b.decimal();
  if (!x || !y) return Number::nan();
  return Number::from_optional(op(*x, *y));
}

}  // namespace

std::string Number::to_string() const {
  if (const Decimal* d = decimal()) return d->to_string();
  return "NaN";
}

std::string Number::debug_string() const {
  const Decimal* d = decimal();
  if (!d) return "NaN";
  std::string out = "Normal(";
  d->append_to(out);
  out.push_back(')');
  return out;
}

Result<Number> Number::from_text(std::string_view text) {
  if (is_nan_text(text)) return Number::nan();
  auto first = Decimal::from_text(text);
  if (first) return Number(*first);
  // Without an underscore the retry would read the same text, so the first reading's reason is
  // returned at once.
  if (text.find('_') == std::string_view::npos) return Unexpected(std::move(first).error());
  std::string stripped;
  stripped.reserve(text.size());
  for (char c : text)
    if (c != '_') stripped.push_back(c);
  // For example "1_000" fails the first reading, and the retry parses "1000".
  auto second = Decimal::from_text(stripped);
  if (second) return Number(*second);
  // When both readings fail, the reason given is the one for the stripped text.
  return Unexpected(std::move(second).error());
}

double Number::to_double() const noexcept {
  if (const Decimal* d = decimal()) return d->to_double();
  return std::numeric_limits<double>::quiet_NaN();
}

Number Number::from_double(double value) noexcept {
  return from_optional(Decimal::from_double(value));
}

Number Number::add(const Number& rhs) const noexcept {
  return binary(*this, rhs, [](const Decimal& a, const Decimal& b) { return a.checked_add(b); });
}
Number Number::sub(const Number& rhs) const noexcept {
  return binary(*this, rhs, [](const Decimal& a, const Decimal& b) { return a.checked_sub(b); });
}
Number Number::mul(const Number& rhs) const noexcept {
  return binary(*this, rhs, [](const Decimal& a, const Decimal& b) { return a.checked_mul(b); });
}
Number Number::div(const Number& rhs) const noexcept {
  return binary(*this, rhs, [](const Decimal& a, const Decimal& b) { return a.checked_div(b); });
}
Number Number::pow(const Number& exponent) const noexcept {
  return binary(*this, exponent,
                [](const Decimal& a, const Decimal& b) { return a.checked_pow(b); });
}
Number Number::ln() const noexcept {
  const Decimal* d = decimal();
  // checked_ln is empty for zero or negative inputs, which becomes NaN here.
  return d ? from_optional(d->checked_ln()) : nan();
}
Number Number::exp() const noexcept {
  const Decimal* d = decimal();
  return d ? from_optional(d->checked_exp()) : nan();
}

std::optional<std::weak_ordering> Number::compare(const Number& a, const Number& b) noexcept {
  const Decimal* x = a.decimal();
  const Decimal* y = b.decimal();
  if (!x || !y) return std::nullopt;
  return *x <=> *y;
}

bool operator==(const Number& a, const Number& b) noexcept {
  const Decimal* x = a.decimal();
  const Decimal* y = b.decimal();
  // True only when both are NaN; a NaN never equals a Normal.
  if (!x || !y) return !x && !y;
  return *x == *y;
}

size_t Number::hash() const noexcept {
  if (const Decimal* d = decimal()) return d->hash();
  // One constant for all NaNs keeps the hash consistent with operator==, which makes NaN equal
  // NaN.
  return 0x6e614eu;  // every NaN alike
}

}  // namespace vorelm
