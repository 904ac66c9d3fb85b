/*
 * Tests the built-in scalar function table: lookup by exact name and argument count and its error
 * text, NaN propagation, exact results at edge cases, and accuracy against high-precision
 * references. Helpers parse decimal literals into Number, find a built-in by name and argument
 * count, and call it. Results are compared by canonical text, by decimal value, or by their
 * distance from a reference within a tolerance. For the accuracy checks, decimal texts are padded
 * to fixed-width digit strings and subtracted digit by digit. This avoids binary floating point,
 * so tolerances near 1e-27 stay meaningful.
 */
#include "case_names.h"
#include "eval/scalar_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorelm {
namespace {

Number num(const std::string& text) {
  // A bad literal records a non-fatal failure and becomes NaN, so the rest of the case still runs.
  auto n = Number::from_text(text);
  if (!n) ADD_FAILURE() << "bad literal " << text << ": " << n.error().full_text();
  return n ? *n : Number::nan();
}

// Looks the function up by name and by the number of parsed arguments; a missing built-in records
// a failure and yields NaN.
Number call(const std::string& name, const std::vector<std::string>& arguments) {
  std::vector<Number> values;
  for (const auto& a : arguments) values.push_back(num(a));
  const BuiltinScalarFunction* f = find_scalar_function(name, values.size());
  if (f == nullptr) {
    ADD_FAILURE() << "no built-in " << name << "/" << values.size();
    return Number::nan();
  }
  return f->function(values);
}

// For example, describe("pow", {"2", "0.5"}) gives "pow(2, 0.5)", which is used to label failures.
std::string describe(const std::string& name, const std::vector<std::string>& arguments) {
  std::string text = name + "(";
  for (size_t i = 0; i < arguments.size(); ++i) text += (i ? ", " : "") + arguments[i];
  return text + ")";
}

// Names must match exactly, including letter case, the leading @ and any trailing space, and the
// argument count must match too. For every miss, find_scalar_function returns nullptr and
// lookup_scalar_function returns an error.
TEST(ScalarFunctionLookup, MatchesNameAndArgumentCount) {
  const std::vector<std::pair<std::string, size_t>> builtins = {
      {"ln", 1},   {"min", 2},  {"max", 2},   {"abs", 1},   {"exp", 1},        {"pow", 2},
      {"log", 2},  {"erf", 1},  {"sqrt", 1},  {"log10", 1}, {"normal_cdf", 1}, {"@uniswap_v3_tick_to_spot", 1}};
  for (const auto& [name, count] : builtins) {
    auto f = lookup_scalar_function(name, count);
    ASSERT_TRUE(f.has_value()) << name;
    EXPECT_EQ(f->name, name);
    EXPECT_EQ(f->argument_count, count);
  }
  const std::vector<std::pair<std::string, size_t>> others = {
      {"ln", 2}, {"min", 1}, {"max", 3}, {"pow", 1}, {"log", 1}, {"sqrt", 0},
      {"Ln", 1}, {"LOG10", 1}, {"uniswap_v3_tick_to_spot", 1}, {"", 1}, {"normal_cdf ", 1}};
  for (const auto& [name, count] : others) {
    EXPECT_EQ(find_scalar_function(name, count), nullptr) << name;
    auto f = lookup_scalar_function(name, count);
    ASSERT_FALSE(f.has_value()) << name;
    // For example, ln with 2 arguments gives "Undefined scalar function 'ln' (with 2 arguments)".
    EXPECT_EQ(f.error().full_text(),
              "Undefined scalar function '" + name + "' (with " + std::to_string(count) + " arguments)");
  }
}

TEST(ScalarFunctions, NaNArgumentGivesNaN) {
  for (const char* name : {"ln", "abs", "exp", "erf", "sqrt", "log10", "normal_cdf", "@uniswap_v3_tick_to_spot"})
    EXPECT_TRUE(call(name, {"NaN"}).is_nan()) << name;
  // For two-argument functions, NaN is tried in each position in turn, since either one alone must
  // poison the result.
  for (const char* name : {"min", "max", "pow", "log"}) {
    EXPECT_TRUE(call(name, {"NaN", "2"}).is_nan()) << name;
    EXPECT_TRUE(call(name, {"2", "NaN"}).is_nan()) << name;
  }
}

struct ExactCase {
  std::string name;
  std::vector<std::string> arguments;
  std::string expected;  // "NaN", or the value
  bool same_text;        // the result's canonical text must be `expected` (scale included)
};

class ExactResults : public testing::TestWithParam<ExactCase> {};

// NaN expectations are checked first. Otherwise the result must be normal before decimal() is
// dereferenced. same_text compares the canonical text, so scale counts ("1.0" is not "1.00"); if
// it is not set, the decimal values are compared instead.
TEST_P(ExactResults, Hold) {
  const ExactCase& c = GetParam();
  const Number result = call(c.name, c.arguments);
  if (c.expected == "NaN") {
    EXPECT_TRUE(result.is_nan()) << describe(c.name, c.arguments) << " = " << result.to_string();
    return;
  }
  ASSERT_TRUE(result.is_normal()) << describe(c.name, c.arguments);
  if (c.same_text) {
    EXPECT_EQ(result.to_string(), c.expected) << describe(c.name, c.arguments);
  } else {
    EXPECT_EQ(*result.decimal(), *num(c.expected).decimal())
        << describe(c.name, c.arguments) << " = " << result.to_string();
  }
}

// Ties in min and max are visible through scale: min("1.0", "1.00") must give "1.0". exp(66)
// succeeds in the accuracy table while exp(67) gives NaN. Tick 2 gives 1.0001 squared, that is
// 1.00020001, exactly. log with base 1 or a negative base, and ln, log and log10 of zero or of
// negatives, give NaN.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExactResults,
    testing::Values(
        // min and max keep the first argument when the values are equal.
        ExactCase{"min", {"1.0", "1.00"}, "1.0", true}, ExactCase{"min", {"1.00", "1.0"}, "1.00", true},
        ExactCase{"min", {"2", "-3.5"}, "-3.5", true}, ExactCase{"max", {"2", "2.000"}, "2", true},
        ExactCase{"max", {"-1", "0.50"}, "0.50", true}, ExactCase{"max", {"0", "-0"}, "0", true},
        ExactCase{"abs", {"-0.50"}, "0.50", true}, ExactCase{"abs", {"-0"}, "0", true},
        ExactCase{"abs", {"79228162514264337593543950335"}, "79228162514264337593543950335", true},
        ExactCase{"ln", {"1"}, "0", false}, ExactCase{"ln", {"0"}, "NaN", false},
        ExactCase{"ln", {"-2"}, "NaN", false},
        ExactCase{"exp", {"0"}, "1", false}, ExactCase{"exp", {"0.000"}, "1", false},
        ExactCase{"exp", {"100"}, "NaN", false}, ExactCase{"exp", {"67"}, "NaN", false},
        // Far below the last fractional digit: zero, not an overflow.
        ExactCase{"exp", {"-100"}, "0", false},
        ExactCase{"pow", {"2", "40"}, "1099511627776", true}, ExactCase{"pow", {"0", "-1"}, "0", false},
        ExactCase{"pow", {"0", "0"}, "1", false}, ExactCase{"pow", {"10", "29"}, "NaN", false},
        ExactCase{"log", {"8", "1"}, "NaN", false}, ExactCase{"log", {"0", "2"}, "NaN", false},
        ExactCase{"log", {"8", "-2"}, "NaN", false}, ExactCase{"log", {"1", "10"}, "0", false},
        ExactCase{"sqrt", {"-1"}, "NaN", false}, ExactCase{"sqrt", {"0"}, "0", false},
        ExactCase{"sqrt", {"-0"}, "0", false}, ExactCase{"sqrt", {"4"}, "2", false},
        ExactCase{"sqrt", {"0.25"}, "0.5", false}, ExactCase{"sqrt", {"1000000"}, "1000", false},
        ExactCase{"sqrt", {"1"}, "1", false},
        ExactCase{"log10", {"1000"}, "3", true}, ExactCase{"log10", {"0.001"}, "-3", true},
        ExactCase{"log10", {"1"}, "0", true}, ExactCase{"log10", {"1.000"}, "0", true},
        ExactCase{"log10", {"0.01"}, "-2", true}, ExactCase{"log10", {"100.00"}, "2", true},
        ExactCase{"log10", {"10"}, "1", true}, ExactCase{"log10", {"1e20"}, "20", true},
        ExactCase{"log10", {"0.0000000000000000000000000001"}, "-28", true},
        ExactCase{"log10", {"0"}, "NaN", false}, ExactCase{"log10", {"-100"}, "NaN", false},
        ExactCase{"erf", {"0"}, "0", false}, ExactCase{"normal_cdf", {"0"}, "0.5", false},
        // Beyond about 10 a power overflows: the formula's limit, never an error.
        ExactCase{"erf", {"10"}, "1", false}, ExactCase{"erf", {"-10"}, "-1", false},
        ExactCase{"erf", {"100000"}, "1", false},
        ExactCase{"erf", {"79228162514264337593543950335"}, "1", false},
        ExactCase{"erf", {"-79228162514264337593543950335"}, "-1", false},
        ExactCase{"normal_cdf", {"20"}, "1", false}, ExactCase{"normal_cdf", {"-20"}, "0", false},
        ExactCase{"normal_cdf", {"-79228162514264337593543950335"}, "0", false},
        ExactCase{"@uniswap_v3_tick_to_spot", {"0"}, "1", true},
        ExactCase{"@uniswap_v3_tick_to_spot", {"1"}, "1.0001", true},
        ExactCase{"@uniswap_v3_tick_to_spot", {"2"}, "1.00020001", true},
        ExactCase{"@uniswap_v3_tick_to_spot", {"887272"}, "NaN", false},
        ExactCase{"@uniswap_v3_tick_to_spot", {"-887272"}, "NaN", false}), ReadableCaseName());

// References computed once with 60-digit decimal arithmetic (the same formulas for erf,
// normal_cdf and log10; the exact functions otherwise). Results must agree to the
// precision of a 96-bit decimal: `relative` of the reference, or 1e-27 absolute for
// values whose digits run out at 28 fractional places.
struct AccuracyCase {
  // reference is the high-precision decimal text; relative is a power of ten that sets the allowed
  // error as a fraction of it.
  std::string name;
  std::vector<std::string> arguments;
  const char* reference;
  double relative;
};

class Accuracy : public testing::TestWithParam<AccuracyCase> {};

// Decimal texts compared exactly, digit by digit: a magnitude as a fixed-width string of
// kWholeDigits + kFractionDigits digits, wide enough for every reference above.
constexpr size_t kWholeDigits = 40;
// 40 whole and 60 fractional digits hold every reference above without truncation.
constexpr size_t kFractionDigits = 60;

struct Fixed {
  bool negative = false;
  // Held without sign, padded so that comparing two such strings as text orders them by magnitude.
  std::string digits;  // kWholeDigits + kFractionDigits of them
};

// Strips an optional sign, splits at the point, pads the whole part with zeros on the left and the
// fraction on the right. For example, "-2.5" becomes negative with 39 zeros, "25", then 59 zeros.
Fixed fixed(std::string_view text) {
  Fixed out;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    out.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // find returns npos when there is no point; clamping to the size makes the whole text the
  // integer part.
  const size_t point = std::min(text.find('.'), text.size());
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point < text.size() ? text.substr(point + 1) : std::string_view{};
  // Over-wide input is flagged here; the std::min clamps below keep the padding counts from
  // wrapping around.
  EXPECT_TRUE(whole.size() <= kWholeDigits && fraction.size() <= kFractionDigits) << text;
  out.digits = std::string(kWholeDigits - std::min(whole.size(), kWholeDigits), '0') + std::string(whole) +
               std::string(fraction) + std::string(kFractionDigits - std::min(fraction.size(), kFractionDigits), '0');
  return out;
}

// Digit strings of equal width; `sign` is +1 to add, -1 to subtract a smaller `b` from `a`.
std::string combine(const std::string& a, const std::string& b, int sign) {
  std::string out(a.size(), '0');
  int carry = 0;
  // Works from the last digit to the first, carrying into or borrowing from the next digit on the
  // left; a carry out of the first digit is dropped.
  for (size_t i = a.size(); i-- > 0;) {
    int digit = (a[i] - '0') + sign * (b[i] - '0') + carry;
    // A negative digit borrows: 3 - 7 + 0 = -4 becomes 6 with a carry of -1. Addition carries
    // normally: 9 + 8 = 17 becomes 7 with a carry of 1.
    carry = digit < 0 ? -1 : digit / 10;
    digit = digit < 0 ? digit + 10 : digit % 10;
    out[i] = static_cast<char>('0' + digit);
  }
  return out;
}

// |a - b| as a magnitude of the same width.
std::string distance(const Fixed& a, const Fixed& b) {
  // With opposite signs the distance is the sum of the two magnitudes.
  if (a.negative != b.negative) return combine(a.digits, b.digits, +1);
  // With the same sign, the smaller magnitude is subtracted from the larger; equal widths make the
  // string comparison a numeric one.
  return a.digits >= b.digits ? combine(a.digits, b.digits, -1) : combine(b.digits, a.digits, -1);
}

// `magnitude` times `relative`, a power of ten such as 1e-26 (truncated, so never larger).
std::string scaled(const std::string& magnitude, double relative) {
  // For 1e-26, shift is 26: dropping the last 26 digits and prepending 26 zeros divides by 10^26,
  // truncated. Only exact powers of ten scale correctly.
  const auto shift = static_cast<size_t>(-std::lround(std::log10(relative)));
  return std::string(shift, '0') + magnitude.substr(0, magnitude.size() - shift);
}

TEST_P(Accuracy, MatchesReference) {
  const AccuracyCase& c = GetParam();
  const Number result = call(c.name, c.arguments);
  ASSERT_TRUE(result.is_normal()) << describe(c.name, c.arguments);
  const Fixed actual = fixed(result.to_string());
  const Fixed expected = fixed(c.reference);
  // The allowance is the larger of the relative bound and 1e-27 absolute. std::max and the
  // EXPECT_LE below compare equal-width digit strings, so they act as numeric comparisons.
  const std::string allowed = std::max(scaled(expected.digits, c.relative), fixed("0.000000000000000000000000001").digits);
  EXPECT_LE(distance(actual, expected), allowed) << describe(c.name, c.arguments) << " = " << result.to_string()
                                                << ", reference " << c.reference;
}

// Tolerances are 1e-26 or 1e-27 for most cases and widen to 1e-23 and 1e-22 for the large ticks,
// where repeated squaring builds up rounding error.
INSTANTIATE_TEST_SUITE_P(
    Cases, Accuracy,
    testing::Values(
        AccuracyCase{"ln", {"2"}, "0.6931471805599453094172321214581765680755", 1e-27},
        AccuracyCase{"ln", {"0.5"}, "-0.6931471805599453094172321214581765680755", 1e-27},
        AccuracyCase{"ln", {"0.00000000000000000001"}, "-46.0517018598809136803598290936872841520220", 1e-27},
        AccuracyCase{"ln", {"123456789.123456789"}, "18.6314017671680180326939333482965375427970", 1e-27},
        AccuracyCase{"ln", {"79228162514264337593543950335"}, "66.5421293337547497040542836599723287607645", 1e-27},
        AccuracyCase{"exp", {"1"}, "2.7182818284590452353602874713526624977572", 1e-27},
        AccuracyCase{"exp", {"-1"}, "0.3678794411714423215955237701614608674458", 1e-27},
        AccuracyCase{"exp", {"10"}, "22026.465794806716516957900645284244366353512", 1e-27},
        AccuracyCase{"exp", {"0.5"}, "1.6487212707001281468486507878141635716538", 1e-27},
        AccuracyCase{"exp", {"-50"}, "0.0000000000000000000001928749847963917783", 1e-27},
        AccuracyCase{"exp", {"66"}, "46071866343312915426773184428.060086893349003", 1e-27},
        AccuracyCase{"pow", {"2", "0.5"}, "1.4142135623730950488016887242096980785697", 1e-26},
        AccuracyCase{"log", {"8", "2"}, "3", 1e-26},
        AccuracyCase{"log", {"0.001", "10"}, "-3", 1e-26},
        AccuracyCase{"sqrt", {"2"}, "1.4142135623730950488016887242096980785697", 1e-27},
        AccuracyCase{"sqrt", {"0.0002"}, "0.0141421356237309504880168872420969807857", 1e-26},
        AccuracyCase{"sqrt", {"0.0000000000000000000000000001"}, "0.00000000000001", 1e-26},
        AccuracyCase{"sqrt", {"79228162514264337593543950335"}, "281474976710655.99999999999999822364316059974",
                     1e-27},
        AccuracyCase{"erf", {"0.1"}, "0.1124627224223899936721721584875927985607", 1e-26},
        AccuracyCase{"erf", {"0.5"}, "0.5204996982820627091409810407779558150287", 1e-26},
        AccuracyCase{"erf", {"1"}, "0.8427010463338918630217928956663738266448", 1e-26},
        AccuracyCase{"erf", {"2.5"}, "0.9995928409790445494754864095509671751550", 1e-26},
        AccuracyCase{"erf", {"-1"}, "-0.8427010463338918630217928956663738266448", 1e-26},
        AccuracyCase{"erf", {"5"}, "0.9999999999965078078913346192241353293572", 1e-26},
        AccuracyCase{"log10", {"2"}, "0.3010299956639811952137388947129832607929", 1e-26},
        AccuracyCase{"log10", {"0.5"}, "-0.3010299956639811952137388947129832607929", 1e-26},
        AccuracyCase{"log10", {"20"}, "1.3010299956639811952137388946747486458338", 1e-26},
        AccuracyCase{"log10", {"123.456"}, "2.0915122016277716810693997769879376309423", 1e-26},
        AccuracyCase{"normal_cdf", {"1"}, "0.8413446808413973194731799401003956866180", 1e-26},
        AccuracyCase{"normal_cdf", {"-1"}, "0.1586553191586026805268200598996043133820", 1e-26},
        AccuracyCase{"normal_cdf", {"1.96"}, "0.9750019776988372125897523587285385293189", 1e-26},
        AccuracyCase{"normal_cdf", {"0.3"}, "0.6179115142297011792734095439987004120411", 1e-26},
        AccuracyCase{"@uniswap_v3_tick_to_spot", {"-1"}, "0.9999000099990000999900009999000099990001", 1e-27},
        AccuracyCase{"@uniswap_v3_tick_to_spot", {"100"}, "1.0100496620928765688550188629072566948230", 1e-26},
        AccuracyCase{"@uniswap_v3_tick_to_spot", {"-100"}, "0.9900503287412094817103488094315301300297", 1e-26},
        AccuracyCase{"@uniswap_v3_tick_to_spot", {"12345"}, "3.4364476540332867772608622650465072042158", 1e-23},
        // Seventeen squarings double the rounding of each earlier step.
        AccuracyCase{"@uniswap_v3_tick_to_spot", {"200000"}, "484680305.02573358833271600635049007173303423", 1e-22},
        AccuracyCase{"@uniswap_v3_tick_to_spot", {"-200000"}, "0.0000000020632156694440184800183258149795", 1e-22}), ReadableCaseName());

}  // namespace
}  // namespace vorelm
