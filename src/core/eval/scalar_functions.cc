#include "eval/scalar_functions.h"

#include <array>
#include <optional>
#include <string>

namespace vorelm {

namespace {

using Maybe = std::optional<Decimal>;

Unexpected undefined_scalar_function(std::string_view name, size_t argument_count) {
  return fail("Undefined scalar function '" + std::string(name) + "' (with " + std::to_string(argument_count) +
              " arguments)");
}

// Exact decimal constant mantissa × 10^-scale.
Decimal constant(UInt128 mantissa, uint32_t scale) {
  auto d = Decimal::from_parts(mantissa, scale, false);
  if (!d) internal_failure("scalar function constant out of the decimal range");
  return *d;
}

const Decimal& two() {
  static const Decimal value = Decimal::from_int64(2);
  return value;
}

// ---- the functions on decimals -------------------------------------------------------------

Maybe ln(const Decimal& x) {
  if (!x.is_positive()) return std::nullopt;
  return x.checked_ln();
}

// Equal values keep the first argument, scale included (min(1.0, 1.00) is 1.0).
Maybe min(const Decimal& a, const Decimal& b) { return b < a ? b : a; }
Maybe max(const Decimal& a, const Decimal& b) { return b > a ? b : a; }

Maybe abs(const Decimal& x) { return x.abs(); }

Maybe exp(const Decimal& x) {
  if (x.is_zero()) return Decimal::one();
  if (!x.is_negative()) return x.checked_exp();
  if (auto reciprocal = x.negated().checked_exp()) return Decimal::one().checked_div(*reciprocal);
  // e^-x overflows only when e^x is far below the smallest step of 28 fractional digits:
  // the true value rounds to zero, which the direct exponential gives, rather than
  // reporting an overflow that did not happen.
  return x.checked_exp();
}

Maybe pow(const Decimal& x, const Decimal& y) { return x.checked_pow(y); }

Maybe log(const Decimal& x, const Decimal& base) {
  auto numerator = ln(x);
  auto denominator = ln(base);
  if (!numerator || !denominator) return std::nullopt;
  return numerator->checked_div(*denominator);  // fails for base 1 (ln 1 = 0)
}

// Abramowitz and Stegun 7.1.28: erf(x) ≈ 1 - 1 / (1 + a1 x + ... + a6 x^6)^16 for x ≥ 0,
// with decimal integer powers and products.
Maybe erf(const Decimal& x) {
  if (x.is_negative()) {
    auto positive = erf(x.negated());
    return positive ? Maybe(positive->negated()) : std::nullopt;
  }
  static const std::array<Decimal, 6> kCoefficients = {
      constant(705230784, 10), constant(422820123, 10), constant(92705272, 10),
      constant(1520143, 10),   constant(2765672, 10),   constant(430638, 10)};
  static const Decimal kSixteen = Decimal::from_int64(16);
  // Every term is non-negative, so the only possible failure is an overflow of a power
  // of a large x (|x| above about 10 for s^16). The formula's limit there is 1, which is
  // also erf(x) to every digit the decimal holds.
  Decimal s = Decimal::one();
  for (int i = 0; i < 6; ++i) {
    auto power = x.checked_pow(Decimal::from_int64(i + 1));
    if (!power) return Decimal::one();
    auto term = kCoefficients[i].checked_mul(*power);
    if (!term) return Decimal::one();
    auto sum = s.checked_add(*term);
    if (!sum) return Decimal::one();
    s = *sum;
  }
  auto s16 = s.checked_pow(kSixteen);
  if (!s16) return Decimal::one();
  auto tail = Decimal::one().checked_div(*s16);
  if (!tail) return Decimal::one();
  return Decimal::one().checked_sub(*tail);
}

// Newton's iteration from x / 2, until an update changes nothing.
Maybe sqrt(const Decimal& x) {
  if (x.is_negative()) return std::nullopt;
  if (x.is_zero()) return Decimal::zero();
  constexpr int kMaxUpdates = 999;
  auto half = x.checked_div(two());
  if (!half) return std::nullopt;
  Decimal r = half->is_zero() ? x : *half;
  auto start = r.checked_add(Decimal::one());
  if (!start) return std::nullopt;
  Decimal last = *start;
  // Rounding can leave the iteration alternating between neighbouring values; after the
  // last allowed update the latest iterate is the answer (it is then within a unit of the
  // last digit).
  for (int updates = 0; last != r && updates < kMaxUpdates; ++updates) {
    last = r;
    auto quotient = x.checked_div(r);
    if (!quotient) return std::nullopt;
    auto sum = r.checked_add(*quotient);
    if (!sum) return std::nullopt;
    auto next = sum->checked_div(two());
    if (!next) return std::nullopt;
    r = *next;
  }
  return r;
}

// Exact for powers of ten (1000 -> 3, 0.01 -> -2), otherwise ln(x) × log10(e).
Maybe log10(const Decimal& x) {
  if (!x.is_positive()) return std::nullopt;
  if (x == Decimal::one()) return Decimal::zero();
  const int64_t scale = x.scale();
  UInt128 mantissa = x.mantissa();
  int64_t divisions = 0;
  while (mantissa != 1 && mantissa % 10 == 0) {
    mantissa /= 10;
    ++divisions;
  }
  if (mantissa == 1) return Decimal::from_int64(divisions - scale);
  static const Decimal kLog10OfE = constant(UInt128(4342944819032518276ULL) * 1'000'000'000U + 511'289'189U, 28);
  auto natural = x.checked_ln();
  if (!natural) return std::nullopt;
  return natural->checked_mul(kLog10OfE);
}

Maybe normal_cdf(const Decimal& x) {
  static const Decimal kSqrtTwo = constant(14142135623730951, 16);
  auto scaled = x.checked_div(kSqrtTwo);
  if (!scaled) return std::nullopt;
  auto e = erf(*scaled);
  if (!e) return std::nullopt;
  auto sum = Decimal::one().checked_add(*e);
  if (!sum) return std::nullopt;
  return sum->checked_div(two());
}

Maybe uniswap_v3_tick_to_spot(const Decimal& tick) {
  static const Decimal kBase = constant(10001, 4);  // exactly 1.0001
  return kBase.checked_pow(tick);
}

// ---- adapters from Number arguments ---------------------------------------------------------

void check_count(std::span<const Number> arguments, size_t expected) {
  if (arguments.size() != expected) internal_failure("scalar function called with a wrong argument count");
}

template <Maybe (*F)(const Decimal&)>
Number unary(std::span<const Number> arguments) {
  check_count(arguments, 1);
  const Decimal* x = arguments[0].decimal();
  return x ? Number::from_optional(F(*x)) : Number::nan();
}

template <Maybe (*F)(const Decimal&, const Decimal&)>
Number binary(std::span<const Number> arguments) {
  check_count(arguments, 2);
  const Decimal* a = arguments[0].decimal();
  const Decimal* b = arguments[1].decimal();
  return a && b ? Number::from_optional(F(*a, *b)) : Number::nan();
}

constexpr std::array<BuiltinScalarFunction, 12> kBuiltins = {{
    {"ln", 1, unary<ln>},
    {"min", 2, binary<min>},
    {"max", 2, binary<max>},
    {"abs", 1, unary<abs>},
    {"exp", 1, unary<exp>},
    {"pow", 2, binary<pow>},
    {"log", 2, binary<log>},
    {"erf", 1, unary<erf>},
    {"sqrt", 1, unary<sqrt>},
    {"log10", 1, unary<log10>},
    {"normal_cdf", 1, unary<normal_cdf>},
    {"@uniswap_v3_tick_to_spot", 1, unary<uniswap_v3_tick_to_spot>},
}};

}  // namespace

const BuiltinScalarFunction* find_scalar_function(std::string_view name, size_t argument_count) noexcept {
  for (const BuiltinScalarFunction& f : kBuiltins)
    if (f.name == name && f.argument_count == argument_count) return &f;
  return nullptr;
}

Result<BuiltinScalarFunction> lookup_scalar_function(std::string_view name, size_t argument_count) {
  if (const BuiltinScalarFunction* f = find_scalar_function(name, argument_count)) return *f;
  return undefined_scalar_function(name, argument_count);
}

BuiltinRef resolve_scalar_function(std::string_view name, size_t argument_count) noexcept {
  const BuiltinScalarFunction* f = find_scalar_function(name, argument_count);
  if (f == nullptr) return BuiltinRef{};
  return BuiltinRef{static_cast<uint16_t>(f - kBuiltins.data())};
}

const BuiltinScalarFunction& scalar_function_at(BuiltinRef ref) noexcept { return kBuiltins[ref.id]; }

std::vector<std::string> scalar_function_names() {
  std::vector<std::string> out;
  for (const BuiltinScalarFunction& f : kBuiltins) out.emplace_back(f.name);
  return out;
}

}  // namespace vorelm
