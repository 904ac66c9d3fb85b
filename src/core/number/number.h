// Number: the scalar value of the language, NaN (an abnormal value) or Normal (a Decimal).
//
// The alternatives keep their fixed order (index 0 NaN, index 1 Normal): stored forms and
// the parameter signature use the index. Arithmetic on Numbers never fails: a NaN operand
// or a failed checked operation gives NaN.
#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "number/decimal.h"
#include "support/error.h"

namespace vorelm {

// The abnormal value: overflow, division by zero, logarithm of a non-positive number,
// input outside the representable range.
struct NaN {
  friend constexpr bool operator==(NaN, NaN) noexcept { return true; }
};

// std::variant<NaN, Decimal>: `Normal` is the Decimal alternative. std::visit,
// std::get_if and index() work on it directly.
class Number : public std::variant<NaN, Decimal> {
 public:
  using std::variant<NaN, Decimal>::variant;
  // NaN.
  constexpr Number() noexcept : std::variant<NaN, Decimal>(NaN{}) {}

  static Number nan() noexcept { return Number(NaN{}); }
  static Number normal(const Decimal& d) noexcept { return Number(d); }
  // NaN when the optional is empty (the shape every checked operation returns).
  static Number from_optional(const std::optional<Decimal>& d) noexcept {
    return d ? Number(*d) : Number(NaN{});
  }

  bool is_nan() const noexcept { return index() == 0; }
  bool is_normal() const noexcept { return index() == 1; }
  // The decimal of a Normal, nullptr for NaN.
  const Decimal* decimal() const noexcept { return std::get_if<Decimal>(this); }

  // ---- text -----------------------------------------------------------------------------
  // "NaN" or the decimal's canonical text.
  std::string to_string() const;
  // "NaN" or "Normal(" + canonical text + ")", as debugging texts show numbers.
  std::string debug_string() const;
  // The conversion of literals: "nan" in any letter case is NaN; otherwise plain
  // notation, then scientific notation, then both again with every "_" removed. Fails
  // with the decimal reading's reason ("inf", "1e100", "1e-30" fail).
  static Result<Number> from_text(std::string_view text);

  // ---- doubles --------------------------------------------------------------------------
  // NaN gives a quiet NaN double; Normal uses Decimal::to_double.
  double to_double() const noexcept;
  // NaN and infinities give NaN, as does a magnitude of 2^96 or more.
  static Number from_double(double value) noexcept;

  // ---- arithmetic (NaN in, NaN out; failure gives NaN) ------------------------------------
  Number add(const Number& rhs) const noexcept;
  Number sub(const Number& rhs) const noexcept;
  Number mul(const Number& rhs) const noexcept;
  Number div(const Number& rhs) const noexcept;
  Number pow(const Number& exponent) const noexcept;
  Number ln() const noexcept;
  Number exp() const noexcept;
  friend Number operator+(const Number& a, const Number& b) noexcept { return a.add(b); }
  friend Number operator-(const Number& a, const Number& b) noexcept { return a.sub(b); }
  friend Number operator*(const Number& a, const Number& b) noexcept { return a.mul(b); }
  friend Number operator/(const Number& a, const Number& b) noexcept { return a.div(b); }

  // ---- comparison -------------------------------------------------------------------------
  // The language's comparison: numeric, scale independent; empty when either side is NaN
  // (so every ordered comparison with NaN is false).
  static std::optional<std::weak_ordering> compare(const Number& a, const Number& b) noexcept;

  // Value identity for containers (windows in sets, tree equality): NaN equals NaN, and
  // two Normals are equal when their decimals are numerically equal (1.0 == 1.00,
  // -0 == 0). This is NOT the language's "=": use compare() for that.
  friend bool operator==(const Number& a, const Number& b) noexcept;
  // Consistent with operator==.
  size_t hash() const noexcept;

  // The structural bytes of a number, the one definition that the parameter signature
  // and the tree's hashing share: the index (NaN 0, Normal 1), then for a Normal the
  // normalised decimal as four 32-bit words (low, middle, high, flags), so 1.50 and 1.5,
  // 0 and -0 give the same bytes. `Sink` is a types::HashSink (a template, so that the
  // number layer does not depend on it).
  template <class Sink>
  void hash_into(Sink& sink) const {
    sink.write_index(index());
    if (const Decimal* value = decimal()) {
      const Decimal normal = value->normalized();
      sink.write_u32(normal.low_word());
      sink.write_u32(normal.mid_word());
      sink.write_u32(normal.high_word());
      sink.write_u32(normal.flags_word());
    }
  }
};

}  // namespace vorelm

template <>
struct std::hash<vorelm::Number> {
  size_t operator()(const vorelm::Number& n) const noexcept { return n.hash(); }
};
