/*
 * Tests the JSON reader and writer against exact texts. Parameterised value cases are read and
 * then written back through reread, so one string checks both directions. Error cases compare the
 * whole message, including its line and column. Further tests cover the nesting limit, the kinds
 * and origin positions the reader records, how strings and doubles are written, which map keys a
 * document may hold, and the writer's failures on misuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "case_names.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"

namespace vorelm {
namespace {

// Turns either failure into text, so a case can expect an error as easily as a value. The write
// step runs only after a successful read.
std::string reread(std::string_view text) {
  auto doc = read_json(text);
  if (!doc) return "error: " + doc.error().message();
  auto written = write_json(*doc);
  if (!written) return "write error: " + written.error().message();
  return *written;
}

// One input and the single text expected from it, shared by the value suite and the error suite.
struct TextCase {
  std::string input;
  std::string expected;
};

class JsonReadValues : public testing::TestWithParam<TextCase> {};

TEST_P(JsonReadValues, ReadsAndWritesBack) { EXPECT_EQ(reread(GetParam().input), GetParam().expected); }

// Integers keep their exact value up to the u64 maximum and down to the i64 minimum, and -0 reads
// as the integer 0. Float results always carry a fraction or exponent, and tiny exponents
// underflow to a signed zero. An escaped slash is written back plain, and among the low bytes only
// those below 0x20 stay escaped, while 0x7F is written raw.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReadValues,
    testing::Values(TextCase{"null", "null"}, TextCase{" \t\r\n true \n", "true"}, TextCase{"false", "false"},
                    TextCase{"0", "0"}, TextCase{"-0", "0"}, TextCase{"127", "127"},
                    TextCase{"18446744073709551615", "18446744073709551615"},
                    TextCase{"-9223372036854775808", "-9223372036854775808"},
                    // Past 64 bits an integer text becomes the nearest double.
                    TextCase{"18446744073709551616", "18446744073709551616.0"},
                    TextCase{"-9223372036854775809", "-9223372036854775808.0"}, TextCase{"1.5", "1.5"},
                    TextCase{"1e2", "100.0"}, TextCase{"1E+2", "100.0"}, TextCase{"2.5e-3", "0.0025"},
                    TextCase{"1e-400", "0.0"}, TextCase{"-1e-400", "-0.0"},
                    TextCase{R"("a\"\\\/\b\f\n\r\t")", R"("a\"\\/\b\f\n\r\t")"},
                    TextCase{R"("\u0041\u00e9\u20AC")", "\"A\xC3\xA9\xE2\x82\xAC\""},
                    TextCase{R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
                    TextCase{R"("\u0000\u001f\u007f")", R"("\u0000\u001f)"
                                                         "\x7F\""},
                    TextCase{"\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
                    TextCase{"[ 1 , [ 2 , [ ] ] , { } ]", "[1,[2,[]],{}]"},
                    // Member order and duplicate keys are kept for the typed reader to judge.
                    TextCase{R"({ "b" : 1 , "a" : [true] , "b" : null })", R"({"b":1,"a":[true],"b":null})"}), ReadableCaseName());

class JsonReadErrors : public testing::TestWithParam<TextCase> {};

// ASSERT_FALSE ends the case before error() would be called on a successful result.
TEST_P(JsonReadErrors, ReportsDescriptionAndPlace) {
  auto doc = read_json(GetParam().input);
  ASSERT_FALSE(doc.has_value()) << GetParam().input;
  EXPECT_EQ(doc.error().message(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReadErrors,
    testing::Values(
        TextCase{"", "EOF while parsing a value at line 1 column 0"},
        TextCase{"  \n", "EOF while parsing a value at line 2 column 0"},
        TextCase{"[", "EOF while parsing a list at line 1 column 1"},
        TextCase{"[1", "EOF while parsing a list at line 1 column 2"},
        TextCase{"[1,", "EOF while parsing a value at line 1 column 3"},
        TextCase{"{", "EOF while parsing an object at line 1 column 1"},
        TextCase{R"({"a")", "EOF while parsing an object at line 1 column 4"},
        TextCase{R"({"a":)", "EOF while parsing a value at line 1 column 5"},
        TextCase{R"({"a":1,)", "EOF while parsing an object at line 1 column 7"},
        TextCase{R"("abc)", "EOF while parsing a string at line 1 column 4"},
        TextCase{R"("\)", "EOF while parsing a string at line 1 column 2"},
        TextCase{R"("\u12)", "EOF while parsing a string at line 1 column 5"},
        TextCase{"\"\xE2\x82", "EOF while parsing a string at line 1 column 1"},
        TextCase{"nul", "EOF while parsing a value at line 1 column 3"},
        TextCase{"-", "EOF while parsing a value at line 1 column 1"},
        TextCase{"1.", "EOF while parsing a value at line 1 column 2"},
        TextCase{"1e+", "EOF while parsing a value at line 1 column 3"},
        TextCase{R"({"a" 1})", "expected `:` at line 1 column 6"},
        TextCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        TextCase{R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        TextCase{"nulx", "expected ident at line 1 column 4"},
        TextCase{"tru e", "expected ident at line 1 column 4"},
        TextCase{"x", "expected value at line 1 column 1"},
        TextCase{"[1,x]", "expected value at line 1 column 4"},
        TextCase{"[\n  1,\n  ]x", "trailing comma at line 3 column 3"},
        TextCase{"[\n  1,\n  x]", "expected value at line 3 column 3"},
        TextCase{R"("\x")", "invalid escape at line 1 column 3"},
        TextCase{R"("\U0041")", "invalid escape at line 1 column 3"},
        TextCase{"01", "invalid number at line 1 column 2"},
        TextCase{"-x", "invalid number at line 1 column 2"},
        TextCase{"1.e5", "invalid number at line 1 column 3"},
        TextCase{"1ex", "invalid number at line 1 column 3"},
        TextCase{"1e400", "number out of range at line 1 column 5"},
        TextCase{"[-1e400]", "number out of range at line 1 column 7"},
        TextCase{"\"a\xFF\"", "invalid unicode code point at line 1 column 3"},
        TextCase{"\"\xC3(\"", "invalid unicode code point at line 1 column 2"},
        TextCase{"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},  // encoded surrogate
        TextCase{"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},      // overlong
        TextCase{R"("\udc00")", "invalid unicode code point at line 1 column 7"},
        TextCase{"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        TextCase{"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        TextCase{"{1:2}", "key must be a string at line 1 column 2"},
        TextCase{R"({"a":1,2:3})", "key must be a string at line 1 column 8"},
        TextCase{R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 7"},
        TextCase{R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        TextCase{R"("\ud800\n")", "lone leading surrogate in hex escape at line 1 column 8"},
        TextCase{R"("\u12G4")", "unexpected end of hex escape at line 1 column 6"},
        TextCase{"[1,]", "trailing comma at line 1 column 4"},
        TextCase{R"({"a":1,})", "trailing comma at line 1 column 8"},
        TextCase{R"({"internal":null}x)", "trailing characters at line 1 column 18"},
        TextCase{"1 2", "trailing characters at line 1 column 3"},
        // Columns count bytes: the two-byte character takes columns 2 and 3.
        TextCase{"\"\xC3\xA9\" x", "trailing characters at line 1 column 6"}), ReadableCaseName());

// Builds depth levels of empty arrays, for example "[[]]" for a depth of 2.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Builds depth objects, each holding the next under key "a" with 1 innermost; each level adds five
// bytes before its value.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  text += "1";
  return text + std::string(depth, '}');
}

// With the limit the test name gives, 127 levels parse and the 128th opening fails where it
// stands. The 128th '[' is at column 128, and the 128th '{' is at 127 × 5 + 1 = 636.
TEST(JsonDepth, ContainersNestTo127AndFailAt128) {
  EXPECT_TRUE(read_json(nested_arrays(kJsonMaxDepth)).has_value());
  EXPECT_TRUE(read_json(nested_objects(kJsonMaxDepth)).has_value());

  auto arrays = read_json(nested_arrays(kJsonMaxDepth + 1));
  ASSERT_FALSE(arrays.has_value());
  EXPECT_EQ(arrays.error().message(), "recursion limit exceeded at line 1 column 128");

  auto objects = read_json(nested_objects(kJsonMaxDepth + 1));
  ASSERT_FALSE(objects.has_value());
  EXPECT_EQ(objects.error().message(), "recursion limit exceeded at line 1 column 636");

  // Far deeper input stops at the limit instead of exhausting the stack.
  EXPECT_FALSE(read_json(std::string(1'000'000, '[')).has_value());
}

// Lines and columns count from 1 and offsets from 0. An end position's offset is one past the
// value, while its column names the value's last byte. For example, the key "n" ends at offset 7
// but column 5, its closing quote, and the closing brace at offset 46 gives the document end
// offset 47.
TEST(JsonRead, KeepsKindsAndOrigins) {
  auto doc = read_json("{\n  \"n\": -5,\n  \"u\": 5, \"f\": 5.0,\n  \"s\": [\"x\"]\n}");
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  const DocMap& map = *doc->as_map();
  ASSERT_EQ(map.size(), 4u);
  // -5 stays Int and has no u64 form, 5 is UInt, and 5.0 stays Float even though its value is
  // whole.
  EXPECT_EQ(map[0].value.kind(), DocKind::Int);
  EXPECT_EQ(map[0].value.to_i64(), -5);
  EXPECT_EQ(map[0].value.to_u64(), std::nullopt);
  EXPECT_EQ(map[1].value.kind(), DocKind::UInt);
  EXPECT_EQ(map[2].value.kind(), DocKind::Float);

  // The key "n" starts at line 2 column 3 and ends on its closing quote.
  EXPECT_EQ(map[0].key.origin().format, SourceFormat::Json);
  EXPECT_EQ(map[0].key.origin().start, (SourcePosition{4, 2, 3}));
  EXPECT_EQ(map[0].key.origin().end, (SourcePosition{7, 2, 5}));
  const DocValue& array = map[3].value;
  EXPECT_EQ(array.origin().start.line, 4u);
  EXPECT_EQ(array.origin().start.column, 8u);
  EXPECT_EQ(array.origin().end.column, 12u);
  // The document ends on the closing brace on line 5.
  EXPECT_EQ(doc->origin().end, (SourcePosition{47, 5, 1}));
}

// Each written text is also read back, so the chosen escapes must decode to the original bytes.
// Only the quote, the backslash and bytes below 0x20 are escaped; byte 0x7F and multi-byte UTF-8
// pass through unchanged.
TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"plain / text", R"("plain / text")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7F\xC3\xA9\xF0\x9F\x98\x80", "\"\x7F\xC3\xA9\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.expected);
    auto back = read_json(out);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back->as_string(), c.text);
  }
}

// The writer places commas and colons from its own nesting state and writes no whitespace. Callers
// only have to pair each key with one value and close every container they open.
TEST(JsonWriter, WritesNestedStructureOnOneLine) {
  JsonWriter w;
  w.begin_object();
  w.key("internal");
  w.begin_object();
  w.key("agents");
  w.begin_array();
  w.write_string("alice");
  w.write_null();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.key("signature");
  w.write_uint(18446744073709551615ull);
  w.key("n");
  w.write_int(-7);
  w.key("b");
  w.write_bool(false);
  w.key("empty");
  w.begin_object();
  w.end_object();
  w.end_object();
  w.end_object();
  EXPECT_EQ(w.take(),
            R"({"internal":{"agents":["alice",null,[]],"signature":18446744073709551615,"n":-7,"b":false,"empty":{}}})");
}

// Each double must come back as a Float with an equal value, including the smallest subnormal
// 5e-324 and 1/3. NaN and the infinities have no JSON number form and are written as null.
TEST(JsonWriter, DoublesReadBackExactly) {
  const double values[] = {0.1, -2.5, 1e300, 5e-324, 123456789.0, 1.0 / 3.0};
  for (const double v : values) {
    JsonWriter w;
    w.write_double(v);
    const std::string text = w.take();
    auto back = read_json(text);
    ASSERT_TRUE(back.has_value()) << text;
    ASSERT_EQ(back->kind(), DocKind::Float) << text;
    EXPECT_EQ(*back->get_if<double>(), v) << text;
  }
  JsonWriter w;
  w.begin_array();
  w.write_double(std::nan(""));
  w.write_double(-INFINITY);
  w.end_array();
  EXPECT_EQ(w.take(), "[null,null]");
}

// Integer keys are written as quoted decimal text, so 3 and -1 become "3" and "-1". Any other key
// kind, here an array, fails the whole write with a message instead of producing output.
TEST(JsonWriter, DocumentKeysMustBeStringsOrIntegers) {
  DocMap entries;
  entries.push_back({DocValue::unsigned_integer(3), DocValue::string("x")});
  entries.push_back({DocValue::integer(-1), DocValue::null()});
  EXPECT_EQ(write_json(DocValue::map(entries)).value(), R"({"3":"x","-1":null})");

  entries.push_back({DocValue::array(), DocValue::null()});
  auto bad = write_json(DocValue::map(entries));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "key must be a string");
}

// A broken call order throws InternalFailure rather than returning an error. The cases are a value
// inside an object before key(), closing the wrong kind of container, and take() while a container
// is still open.
TEST(JsonWriter, MisuseIsAnInternalFailure) {
  JsonWriter member_without_key;
  member_without_key.begin_object();
  EXPECT_THROW(member_without_key.write_null(), InternalFailure);

  JsonWriter unbalanced;
  unbalanced.begin_array();
  EXPECT_THROW(unbalanced.end_object(), InternalFailure);
  EXPECT_THROW(unbalanced.take(), InternalFailure);
}

}  // namespace
}  // namespace vorelm
