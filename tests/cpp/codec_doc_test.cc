/*
 * Checks the format-neutral document layer that both readers share. It covers how DocValue stores
 * and converts integers, how node counts and heights are measured, and how error texts describe a
 * found value and gain a position suffix. It also covers the UTF-8 checker and the float text
 * reader and writer. A value read from JSON gets a line and column from its origin, while msgpack
 * and hand-built values give the bare message. Every expectation is an exact string, so any change
 * in wording shows up here.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "codec/doc_error.h"
#include "codec/doc_value.h"
#include "codec/float_text.h"
#include "codec/json_reader.h"
#include "codec/msgpack_reader.h"
#include "codec/utf8.h"

namespace vorelm {
namespace {

// A non-negative signed integer is stored as UInt, so integer(5) and unsigned_integer(5) compare
// equal; only a negative value keeps the Int kind.
TEST(DocValue, IntegersHaveOneRepresentation) {
  EXPECT_EQ(DocValue::integer(5).kind(), DocKind::UInt);
  EXPECT_EQ(DocValue(DocValue::Data(std::int64_t{5})).kind(), DocKind::UInt);
  EXPECT_EQ(DocValue::integer(5), DocValue::unsigned_integer(5));
  EXPECT_EQ(DocValue::integer(-5).kind(), DocKind::Int);

  // Conversions return nullopt rather than wrapping or coercing. The u64 maximum has no i64 form,
  // -1 has no u64 form, and a string or a float is never an integer, even when its value is whole.
  const std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(DocValue::unsigned_integer(big).to_i64(), std::nullopt);
  EXPECT_EQ(DocValue::unsigned_integer(big).to_u64(), big);
  EXPECT_EQ(DocValue::integer(-1).to_u64(), std::nullopt);
  EXPECT_EQ(DocValue::string("5").to_u64(), std::nullopt);
  EXPECT_EQ(DocValue::floating(5.0).to_i64(), std::nullopt);
}

TEST(DocValue, CountsAndHeights) {
  // Map keys count as nodes: the outer array, null, the map, the key "k", the inner array and 1
  // make six.
  const DocValue doc = DocValue::array(
      {DocValue::null(), DocValue::map({DocEntry{DocValue::string("k"), DocValue::array({DocValue::integer(1)})}})});
  EXPECT_EQ(doc_node_count(doc), 6u);
  // Height counts container levels, not nodes: outer array 1, map 2, inner array 3. A scalar is 0,
  // and even an empty array is 1.
  EXPECT_EQ(doc_height(doc), 3u);
  EXPECT_EQ(doc_height(DocValue::string("x")), 0u);
  EXPECT_EQ(doc_height(DocValue::array()), 1u);
}

TEST(DocError, PositionSuffixFollowsTheSourceFormat) {
  auto json = read_json("{\"a\": [1, \"x\"],\n \"b\": true}");
  ASSERT_TRUE(json.has_value());
  const DocMap& map = *json->as_map();
  // JSON places a message where a streaming reader stops: after the value.
  EXPECT_EQ(message_at(*json, missing_field_message("name")), "missing field `name` at line 2 column 11");
  EXPECT_EQ(message_at((*map[0].value.as_array())[1], invalid_type_message((*map[0].value.as_array())[1], "a sequence")),
            "invalid type: string \"x\", expected a sequence at line 1 column 13");
  EXPECT_EQ(error_at(map[1].key, duplicate_field_message("b")).message(), "duplicate field `b` at line 2 column 4");

  // A msgpack document and a value built in code have no line or column, so message_at returns the
  // message unchanged.
  auto packed = read_msgpack(std::string("\x81\xA1" "a\x01", 4));
  ASSERT_TRUE(packed.has_value());
  EXPECT_EQ(message_at(*packed, missing_field_message("b")), "missing field `b`");

  EXPECT_EQ(message_at(DocValue::null(), "built in code"), "built in code");
}

TEST(DocError, DescribesValuesFound) {
  const struct {
    DocValue value;
    std::string expected;
  } cases[] = {
      {DocValue::null(), "invalid type: null, expected a sequence"},
      {DocValue::boolean(true), "invalid type: boolean `true`, expected a sequence"},
      {DocValue::integer(-3), "invalid type: integer `-3`, expected a sequence"},
      {DocValue::unsigned_integer(18446744073709551615ull),
       "invalid type: integer `18446744073709551615`, expected a sequence"},
      {DocValue::floating(1.5), "invalid type: floating point `1.5`, expected a sequence"},
      {DocValue::floating(2.0), "invalid type: floating point `2.0`, expected a sequence"},
      {DocValue::string("a\"b\n"), "invalid type: string \"a\\\"b\\n\", expected a sequence"},
      {DocValue::array(), "invalid type: sequence, expected a sequence"},
      {DocValue::map(), "invalid type: map, expected a sequence"},
      {DocValue(DocBinary{"x"}), "invalid type: byte array, expected a sequence"},
  };
  // A float always shows a fractional part, so 2.0 prints as "2.0". Strings are quoted with inner
  // quotes and newlines escaped, and containers and byte arrays are named by kind only.
  for (const auto& c : cases) EXPECT_EQ(invalid_type_message(c.value, "a sequence"), c.expected);
  EXPECT_EQ(invalid_length_message(1, "struct WhitelistIndex with 2 elements"),
            "invalid length 1, expected struct WhitelistIndex with 2 elements");
  EXPECT_EQ(invalid_value_message(DocValue::integer(-1), "a u64"), "invalid value: integer `-1`, expected a u64");
}

TEST(DocError, UnknownVariantListsTheAcceptedTexts) {
  constexpr std::array<std::string_view, 12> kTypes = {
      "Token",      "Option<Token>",      "TokenPair",           "Option<TokenPair>",
      "Identifier", "Option<Identifier>", "IdentifierOrAddress", "Option<IdentifierOrAddress>",
      "Address",    "Option<Address>",    "String",              "Option<String>"};
  // The wording depends on how many texts there are: one gives "expected `X`", two give "`A` or
  // `B`", twelve give "one of" joined by commas, and none gives "there are no variants".
  EXPECT_EQ(unknown_variant_message("OptionalToken", kTypes),
            "unknown variant `OptionalToken`, expected one of `Token`, `Option<Token>`, `TokenPair`, "
            "`Option<TokenPair>`, `Identifier`, `Option<Identifier>`, `IdentifierOrAddress`, "
            "`Option<IdentifierOrAddress>`, `Address`, `Option<Address>`, `String`, `Option<String>`");
  constexpr std::array<std::string_view, 1> kComponent = {"Whitelist<Token>"};
  EXPECT_EQ(unknown_variant_message("Whitelist", kComponent),
            "unknown variant `Whitelist`, expected `Whitelist<Token>`");
  constexpr std::array<std::string_view, 2> kTwo = {"A", "B"};
  EXPECT_EQ(unknown_variant_message("C", kTwo), "unknown variant `C`, expected `A` or `B`");
  EXPECT_EQ(unknown_variant_message("C", {}), "unknown variant `C`, there are no variants");
}

// The byte count grows with how many bytes of a sequence fit before the break, as the two "x…x"
// cases show with 2 and 3. Input that ends inside a sequence is reported as incomplete instead.
TEST(Utf8, FindsTheFirstProblem) {
  const struct {
    std::string bytes;
    std::string expected;  // empty when well-formed
  } cases[] = {
      {"plain", ""},
      {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", ""},
      {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"x\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 1"},
      {"x\xF0\x9F\x98x", "invalid utf-8 sequence of 3 bytes from index 1"},
      {"x\xE2\x82", "incomplete utf-8 byte sequence from index 1"},
      {"\xF0", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& c : cases) {
    const auto problem = find_utf8_problem(c.bytes);
    EXPECT_EQ(problem ? describe_utf8_problem(*problem) : "", c.expected) << c.expected;
  }
}

// Unlike the JSON reader, this accepts "1." and ".25". Underflow reads as zero while overflow
// gives nullopt, and the exponent is judged together with the digits: 0.0001e312 lands on 1e308
// and stays in range, while 123456789e301 passes the double limit.
TEST(FloatText, ReadsDecimalFormsOnly) {
  const struct {
    std::string text;
    std::optional<double> expected;
  } cases[] = {
      {"1", 1.0},          {"-2.5", -2.5},       {"1.", 1.0},          {".25", 0.25},
      {"1e3", 1000.0},     {"1E-3", 0.001},      {"1e+3", 1000.0},     {"1e-400", 0.0},
      {"1e400", std::nullopt}, {"123456789e301", std::nullopt}, {"0.0001e312", 1e308}, {"0.000001e-320", 0.0},
      {"inf", std::nullopt}, {"nan", std::nullopt}, {"+1", std::nullopt}, {"", std::nullopt},
      {".", std::nullopt}, {"-", std::nullopt},   {"1e", std::nullopt}, {"1x", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(float_from_text(c.text), c.expected) << c.text;
  // Underflow keeps the sign, so -1e-400 reads as negative zero.
  EXPECT_TRUE(std::signbit(*float_from_text("-1e-400")));
}

// A whole value keeps a trailing ".0" so that the text reads back as a float. Large magnitudes
// switch to exponent form with an explicit sign, and non-finite values print as inf and NaN.
TEST(FloatText, WritesShortestTextThatReadsAsAFloat) {
  const struct {
    double value;
    std::string expected;
  } cases[] = {
      {1.0, "1.0"},  {0.1, "0.1"}, {-2.5, "-2.5"}, {1e300, "1e+300"},
      {std::numeric_limits<double>::infinity(), "inf"}, {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_to_text(c.value), c.expected);
}

}  // namespace
}  // namespace vorelm
