// Text forms of decimals and numbers, and the conversion from text.
#include <gtest/gtest.h>

#include <optional>

#include "number/number.h"

namespace vorelm {
namespace {

// The largest mantissa a Decimal accepts. Its canonical text is the 29-digit value in the cases
// below, and one more than it is refused both by from_parts and by text reading.
constexpr UInt128 kMax = Decimal::kMaxMantissa;

// Each case pins the exact text of a mantissa, scale and sign. The scale is the count of
// fractional digits written, so 150 at scale 2 prints as 1.50 and not 1.5. A negative zero keeps
// its minus sign and its zeros.
TEST(DecimalText, CanonicalForm) {
  const struct {
    UInt128 mantissa;
    uint32_t scale;
    bool negative;
    const char* text;
  } cases[] = {
      {150, 2, false, "1.50"},
      {100, 0, false, "100"},
      {1, 7, false, "0.0000001"},
      {0, 0, true, "-0"},
      {0, 3, false, "0.000"},
      {0, 2, true, "-0.00"},
      {5, 1, true, "-0.5"},
      {kMax, 0, false, "79228162514264337593543950335"},
      {kMax, 28, false, "7.9228162514264337593543950335"},
      {kMax, 14, true, "-792281625142643.37593543950335"},
      {1, 28, false, "0.0000000000000000000000000001"},
      // Around the 19-digit chunk boundary of the digit writer.
      {UInt128(10000000000000000000ull), 0, false, "10000000000000000000"},
      {UInt128(10000000000000000000ull) * 10 + 7, 20, false, "1.00000000000000000007"},
      {UInt128(9999999999999999999ull), 19, false, "0.9999999999999999999"},
  };
  for (const auto& c : cases) {
    auto d = Decimal::from_parts(c.mantissa, c.scale, c.negative);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->to_string(), c.text);
    // Reading the canonical text back gives the identical value, scale and sign included.
    auto back = Decimal::from_text(c.text);
    ASSERT_TRUE(back.has_value()) << c.text;
    // identical also compares scale and sign, so -0.00 read back must keep both its minus sign and
    // its two fractional zeros.
    EXPECT_TRUE(back->identical(*d)) << c.text << " read back as " << back->to_string();
  }
}

// The mantissa limit is inclusive and the scale limit is 28. kMax with scale 28 and a minus sign
// is accepted, while kMax + 1 or scale 29 is refused.
TEST(DecimalText, FromPartsRejectsOutOfRange) {
  EXPECT_FALSE(Decimal::from_parts(kMax + 1, 0, false).has_value());
  EXPECT_FALSE(Decimal::from_parts(1, 29, false).has_value());
  EXPECT_TRUE(Decimal::from_parts(kMax, 28, true).has_value());
}

// debug_string wraps a decimal's canonical text in Normal(...), while NaN reads the same in both
// forms.
TEST(NumberText, TextAndDebugForms) {
  Number n = Decimal::from_parts(150, 2, false).value();
  EXPECT_EQ(n.to_string(), "1.50");
  EXPECT_EQ(n.debug_string(), "Normal(1.50)");
  EXPECT_EQ(Number::nan().to_string(), "NaN");
  EXPECT_EQ(Number::nan().debug_string(), "NaN");
  EXPECT_EQ(Number(Decimal::from_int64(-3)).debug_string(), "Normal(-3)");
}

// Every step of the conversion of literals and text inputs.
TEST(NumberText, FromText) {
  // Rounding worked through: ...00015 has 29 fractional digits, so the tie after the 28th digit 1
  // goes to the even 2; ...00025 stays at 2; ...000251 is above half and goes to 3.
  // 79228162514264337593543950335.4 rounds down onto kMax, but .5 rounds above kMax and fails.
  const struct {
    const char* text;
    std::optional<const char*> expected;  // canonical text; empty: the conversion fails
  } cases[] = {
      // "nan" in any case
      {"nan", "NaN"},
      {"NaN", "NaN"},
      {"NAN", "NaN"},
      {"nAn", "NaN"},
      {"nan ", std::nullopt},
      {"inf", std::nullopt},
      {"-inf", std::nullopt},
      {"Infinity", std::nullopt},
      // plain notation keeps the written scale
      {"1.50", "1.50"},
      {"-3", "-3"},
      {"+3", "3"},
      {"3.25", "3.25"},
      {"-0", "-0"},
      {"-0.00", "-0.00"},
      {"007", "7"},
      {"1.", "1"},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
      {"79228162514264337593543950335", "79228162514264337593543950335"},
      {"-79228162514264337593543950335", "-79228162514264337593543950335"},
      {"79228162514264337593543950336", std::nullopt},
      {"100000000000000000000000000000", std::nullopt},
      // more than 28 fractional digits: rounded half even into range
      {"0.00000000000000000000000000015", "0.0000000000000000000000000002"},
      {"0.00000000000000000000000000025", "0.0000000000000000000000000002"},
      {"0.000000000000000000000000000251", "0.0000000000000000000000000003"},
      {"0.000000000000000000000000000001", "0.0000000000000000000000000000"},
      {"1.00000000000000000000000000049999", "1.0000000000000000000000000005"},
      // more digits than 96 bits: fractional digits go first
      {"7.92281625142643375935439503354", "7.9228162514264337593543950335"},
      {"12345678901234567890.123456789012345", "12345678901234567890.123456789"},
      {"79228162514264337593543950335.4", "79228162514264337593543950335"},
      {"79228162514264337593543950335.5", std::nullopt},
      // scientific notation
      {"1e3", "1000"},
      {"1E3", "1000"},
      {"1e+3", "1000"},
      {"2.5E-2", "0.025"},
      {"1e-3", "0.001"},
      {"-1.5e1", "-15"},
      {"1.25e1", "12.5"},
      {"1.250e1", "12.50"},
      {"1e-28", "0.0000000000000000000000000001"},
      {"0e5", "0"},
      {"7.9228162514264337593543950335e28", "79228162514264337593543950335"},
      {"1e100", std::nullopt},
      {"1e-30", std::nullopt},
      {"0e-29", std::nullopt},
      {"1e29", std::nullopt},
      {"1e99999999999999999999", std::nullopt},
      {"1e", std::nullopt},
      {"e3", std::nullopt},
      {"1e3.5", std::nullopt},
      {"1e--3", std::nullopt},
      // underscores are removed only when the text does not read otherwise
      {"1_000", "1000"},
      {"1_000.000_1", "1000.0001"},
      {"1_0e1_0", "100000000000"},
      {"_5_", "5"},
      {"_", std::nullopt},
      {"na_n", std::nullopt},
      // malformed
      {"", std::nullopt},
      {"-", std::nullopt},
      {".5", std::nullopt},
      {"- 3", std::nullopt},
      {" 3", std::nullopt},
      {"3 ", std::nullopt},
      {"1.2.3", std::nullopt},
      {"0x10", std::nullopt},
      {"1,5", std::nullopt},
  };
  // Scientific cases shift the scale by the exponent: 1.250e1 has scale 3, lowered by 1, giving
  // 12.50. Cases needing more than 28 fractional digits, like 1e-30 and even 0e-29, fail rather
  // than round.
  for (const auto& c : cases) {
    auto n = Number::from_text(c.text);
    if (!c.expected) {
      // gtest evaluates the streamed text only when the expectation fails, so n is dereferenced
      // only when a value was read.
      EXPECT_FALSE(n.has_value()) << "'" << c.text << "' read as " << n->to_string();
      continue;
    }
    // On an unexpected failure, the error's full text is streamed so the report names the reason.
    ASSERT_TRUE(n.has_value()) << "'" << c.text << "': " << n.error().full_text();
    EXPECT_EQ(n->to_string(), *c.expected) << "'" << c.text << "'";
  }
}

// The reading of caller text has no "nan" case and no underscore retry.
TEST(DecimalText, CallerTextReadsPlainThenScientificOnly) {
  // Decimal::from_text tries plain notation and then scientific, so 1E+2 passes through the second
  // step. Each step alone refuses the other's form.
  EXPECT_FALSE(Decimal::from_text("nan").has_value());
  EXPECT_FALSE(Decimal::from_text("1_000").has_value());
  EXPECT_EQ(Decimal::from_text("1E+2")->to_string(), "100");
  EXPECT_FALSE(Decimal::parse_plain("1e2").has_value());
  EXPECT_FALSE(Decimal::parse_scientific("12").has_value());
}

// Each failure's message tells apart text that is not a number, a value too large for the
// mantissa, and too many fractional digits. A 32-digit plain integer gets the same size message as
// 1e100.
TEST(DecimalText, FailureReasonsNameTheProblem) {
  EXPECT_EQ(Number::from_text("inf").error().message(), "not a decimal number");
  EXPECT_EQ(Number::from_text("1e100").error().message(),
            "the value does not fit a 96-bit decimal");
  EXPECT_EQ(Number::from_text("1e-30").error().message(),
            "the scale would exceed 28 fractional digits");
  EXPECT_EQ(Number::from_text("99999999999999999999999999999999").error().message(),
            "the value does not fit a 96-bit decimal");
}

}  // namespace
}  // namespace vorelm
