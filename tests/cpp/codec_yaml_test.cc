/*
 * Tests the YAML reader: scalars resolved by the core schema, map structure with key order,
 * repeated keys and source positions, complex keys, aliases, limits on alias copying and nesting
 * depth, and syntax errors with positions. Each case goes through render, which turns one read
 * into a string that can be compared: the error message, JSON for arrays and maps, or a
 * description for scalars. Without VORELM_HAVE_YAML, only one test remains, and it checks that
 * reading fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "case_names.h"
#include "codec/doc_error.h"
#include "codec/json_writer.h"
#include "codec/yaml_reader.h"

namespace vorelm {
namespace {

#ifdef VORELM_HAVE_YAML

// Gives "error: " plus the message when the read fails, JSON when the result is an array or map,
// and otherwise the scalar description, such as "integer `7`".
std::string render(std::string_view text) {
  auto doc = read_yaml(text);
  if (!doc) return "error: " + doc.error().message();
  if (doc->kind() == DocKind::Array || doc->kind() == DocKind::Map) {
    auto json = write_json(*doc);
    // "unwritable" appears when the JSON writer refuses a document that read correctly, for
    // example a map whose key is an array.
    return json ? *json : "unwritable";
  }
  return describe_doc_value(*doc);
}

struct TextCase {
  std::string input;
  std::string expected;
};

class YamlScalars : public testing::TestWithParam<TextCase> {};

TEST_P(YamlScalars, ResolveByTheCoreSchema) { EXPECT_EQ(render(GetParam().input), GetParam().expected); }

// Null and boolean words match only in all-lowercase, capitalised or all-uppercase form, and hex
// only with a lowercase 0x prefix. Integers reach the unsigned 64-bit maximum and the signed
// 64-bit minimum. One past the unsigned maximum becomes a float, and 1e999 overflows to inf. Tag
// errors carry the tag's position.
INSTANTIATE_TEST_SUITE_P(
    Cases, YamlScalars,
    testing::Values(
        TextCase{"", "null"}, TextCase{"~", "null"}, TextCase{"null", "null"}, TextCase{"Null", "null"},
        TextCase{"NULL", "null"}, TextCase{"nULL", "string \"nULL\""}, TextCase{"true", "boolean `true`"},
        TextCase{"True", "boolean `true`"}, TextCase{"TRUE", "boolean `true`"}, TextCase{"False", "boolean `false`"},
        TextCase{"tRUE", "string \"tRUE\""},
        // YAML 1.1 spellings are plain text under the core schema.
        TextCase{"yes", "string \"yes\""}, TextCase{"off", "string \"off\""}, TextCase{"y", "string \"y\""},
        TextCase{"0", "integer `0`"}, TextCase{"-17", "integer `-17`"}, TextCase{"+17", "integer `17`"},
        TextCase{"-0", "integer `0`"}, TextCase{"007", "integer `7`"}, TextCase{"0o17", "integer `15`"},
        TextCase{"0x1F", "integer `31`"}, TextCase{"0xff", "integer `255`"}, TextCase{"0o8", "string \"0o8\""},
        TextCase{"0x", "string \"0x\""}, TextCase{"0b101", "string \"0b101\""},
        TextCase{"1_000", "string \"1_000\""}, TextCase{"0X1F", "string \"0X1F\""},
        TextCase{"18446744073709551615", "integer `18446744073709551615`"},
        TextCase{"-9223372036854775808", "integer `-9223372036854775808`"},
        TextCase{"18446744073709551616", "floating point `18446744073709551616.0`"},
        // An address is far beyond 64 bits and stays text.
        TextCase{"0x00000000219ab540356cBB839Cbe05303d7705Fa",
                 "string \"0x00000000219ab540356cBB839Cbe05303d7705Fa\""},
        TextCase{"1.5", "floating point `1.5`"}, TextCase{"1.", "floating point `1.0`"},
        TextCase{".5", "floating point `0.5`"}, TextCase{"-.5", "floating point `-0.5`"},
        TextCase{"+1.5e3", "floating point `1500.0`"}, TextCase{"1e3", "floating point `1000.0`"},
        TextCase{"1e999", "floating point `inf`"}, TextCase{".inf", "floating point `inf`"},
        TextCase{"+.Inf", "floating point `inf`"}, TextCase{"-.INF", "floating point `-inf`"},
        TextCase{".nan", "floating point `NaN`"}, TextCase{".NaN", "floating point `NaN`"},
        TextCase{".NAN", "floating point `NaN`"}, TextCase{".Nan", "string \".Nan\""},
        TextCase{"-.nan", "string \"-.nan\""}, TextCase{"1.2.3", "string \"1.2.3\""},
        TextCase{"e3", "string \"e3\""}, TextCase{".", "string \".\""},
        TextCase{"USDC", "string \"USDC\""}, TextCase{"dex spot", "string \"dex spot\""},
        TextCase{"Option<Token>", "string \"Option<Token>\""},
        // Quoted and block scalars are always text.
        TextCase{"'true'", "string \"true\""}, TextCase{"\"1\"", "string \"1\""}, TextCase{"'~'", "string \"~\""},
        TextCase{"''", "string \"\""}, TextCase{"|\n  12\n", "string \"12\\n\""},
        TextCase{">-\n  a\n  b\n", "string \"a b\""}, TextCase{"\"caf\\u00e9\"", "string \"caf\xC3\xA9\""},
        // Standard tags.
        TextCase{"!!str 12", "string \"12\""}, TextCase{"! 12", "string \"12\""}, TextCase{"!!int '12'", "integer `12`"},
        TextCase{"!!float 1", "floating point `1.0`"}, TextCase{"!!bool true", "boolean `true`"},
        TextCase{"!!null ''", "null"},
        TextCase{"!!int abc", "error: invalid value `abc` for YAML tag `tag:yaml.org,2002:int` at line 1 column 1"},
        TextCase{"!custom x", "error: unsupported YAML tag `!custom` at line 1 column 1"}), ReadableCaseName());

// The second "name" is kept as a fourth entry rather than replacing the first. The JSON output
// shows both entries in their original order.
TEST(YamlRead, DescriptionStructureWithOrderDuplicatesAndPositions) {
  const std::string text =
      "--- # a comment\n"
      "name: UniswapV2\n"
      "components: [\"Whitelist<Token>\"]\n"
      "protocol_metrics:\n"
      "  - symbol: total_fees\n"
      "    type: Timeseries\n"
      "    parameters:\n"
      "      - {name: token, type: Option<Token>, optional_name: true}\n"
      "name: Again\n";
  auto doc = read_yaml(text);
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  EXPECT_EQ(write_json(*doc).value(),
            R"({"name":"UniswapV2","components":["Whitelist<Token>"],"protocol_metrics":[{"symbol":"total_fees",)"
            R"("type":"Timeseries","parameters":[{"name":"token","type":"Option<Token>","optional_name":true}]}],)"
            R"("name":"Again"})");

  const DocMap& top = *doc->as_map();
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(top[0].key.origin().format, SourceFormat::Yaml);
  EXPECT_EQ(top[0].key.origin().start.line, 2u);
  EXPECT_EQ(top[0].key.origin().start.column, 1u);
  // The first metric starts at "symbol", which comes after the four characters "  - ", so it is at
  // column 5.
  const DocValue& metric = (*top[2].value.as_array())[0];
  EXPECT_EQ(metric.origin().start.line, 5u);
  EXPECT_EQ(metric.origin().start.column, 5u);
  // The typed layer places its messages at a value's start in YAML.
  EXPECT_EQ(message_at(metric, missing_field_message("doc")), "missing field `doc` at line 5 column 5");
  EXPECT_EQ(message_at(top[3].key, duplicate_field_message("name")), "duplicate field `name` at line 9 column 1");
}

TEST(YamlRead, ComplexKeysAreKept) {
  // The map with an array key still reads, as the next lines show; only writing it as JSON fails.
  EXPECT_EQ(render("? [1, 2]\n: x\n7: y\n"), "unwritable");
  auto doc = read_yaml("? [1, 2]\n: x\n");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ((*doc->as_map())[0].key.kind(), DocKind::Array);
}

TEST(YamlRead, AliasesCopyTheirAnchoredNode) {
  EXPECT_EQ(render("a: &x [1, {b: c}]\nb: *x\nc: &s text\nd: *s\n"),
            R"({"a":[1,{"b":"c"}],"b":[1,{"b":"c"}],"c":"text","d":"text"})");
  // A later anchor of the same name replaces the earlier one.
  EXPECT_EQ(render("- &x 1\n- &x 2\n- *x\n"), "[1,2,2]");
}

// An alias inside its own anchored node fails as an unknown anchor, so an anchor only becomes
// known after its node is complete.
TEST(YamlRead, AliasProblemsFailCleanly) {
  const TextCase cases[] = {
      {"a: *nowhere", "unknown YAML anchor `nowhere` at line 1 column 4"},
      // An alias inside its own anchored node would be a cycle.
      {"&a [1, *a]", "unknown YAML anchor `a` at line 1 column 8"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.input), "error: " + c.expected);

  // Each level doubles the size, so twenty levels would copy tens of millions of values.
  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  // Each level a_i is a list of two aliases of a_(i-1), so a0 holds 10 scalars, a1 holds 20, and
  // a20 holds 10 * 2^20 = 10,485,760.
  for (int i = 1; i <= 20; ++i) {
    const std::string name = std::to_string(i);
    const std::string prev = std::to_string(i - 1);
    bomb.append("a").append(name).append(": &a").append(name);
    bomb.append(" [*a").append(prev).append(", *a").append(prev).append("]\n");
  }
  // A few hundred aliases of one long text: few values, but each copies the text.
  const std::string long_text = "s: &s " + std::string(100'000, 'x') + "\nl: [" + std::string(400, ' ') + "]\n";
  std::string text_bomb = long_text;
  // Inserting at size() - 2 puts each "*s," just before the closing "]\n", inside the list of
  // spaces, so the list ends with a trailing comma.
  for (int i = 0; i < 100; ++i) text_bomb.insert(text_bomb.size() - 2, "*s,");
  // The budget: four bytes per byte of text plus 1 MiB.
  const std::string limit = std::to_string(text_bomb.size() * 4 + (1 << 20));
  // Both bombs must stop with the budget message, whatever byte count it names.
  for (const std::string& input : {bomb, text_bomb}) {
    const std::string message = render(input);
    EXPECT_TRUE(message.starts_with("error: YAML anchors and aliases copy more than ")) << message;
  }
  EXPECT_TRUE(render(text_bomb).starts_with("error: YAML anchors and aliases copy more than " + limit + " bytes at line 2"));

  // Nested anchors each keep a copy of the long text: they count too.
  std::string nested = "&a0 " + std::string(300'000, 'y');
  // Twenty-one nested anchors, a0 to a20, each hold the 300,000-byte text: about 6.3 MB, against a
  // budget of about 2.25 MB.
  for (int i = 1; i <= 20; ++i) nested = "&a" + std::to_string(i) + " [" + nested + "]";
  EXPECT_TRUE(render(nested).starts_with("error: YAML anchors and aliases copy more than ")) << render(nested);
  // Within the budget, aliases of a long text still read.
  std::string few = long_text;
  // Three aliases copy about 300,000 bytes, well under the budget of about 400,000 * 4 + 1 MiB.
  for (int i = 0; i < 3; ++i) few.insert(few.size() - 2, "*s,");
  EXPECT_TRUE(read_yaml(few).has_value());
}

// depth 2 gives "[[]]".
std::string nested_flow(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each level indents two more spaces; depth 2 gives "k:\n  k:\n    v\n".
std::string nested_block(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += std::string(2 * i, ' ') + "k:\n";
  return text + std::string(2 * depth, ' ') + "v\n";
}

TEST(YamlDepth, NestingIsLimited) {
  EXPECT_TRUE(read_yaml(nested_flow(kYamlMaxDepth)).has_value());
  EXPECT_TRUE(read_yaml(nested_block(kYamlMaxDepth)).has_value());
  // The error points at the opener that first passes the limit.
  EXPECT_EQ(render(nested_flow(kYamlMaxDepth + 1)), "error: recursion limit exceeded at line 1 column 128");
  // In block form the failing key is on the last "k:" line, after its indentation of 254 spaces.
  EXPECT_EQ(render(nested_block(kYamlMaxDepth + 1)), "error: recursion limit exceeded at line 128 column 255");
  // 100,000 unclosed brackets must give an error, whether from the depth limit or from the missing
  // closers.
  EXPECT_FALSE(read_yaml(std::string(100'000, '[')).has_value());

  // An alias counts with the depth of the node it copies: here 1 + 26 + 100 levels.
  const std::string deep = nested_flow(100);
  // insert places "*d" between the openers and the closers. The sequence item adds 1 level, the
  // brackets 26 and the alias its 100 copied levels.
  EXPECT_TRUE(read_yaml("- &d " + deep + "\n- " + nested_flow(26).insert(26, "*d")).has_value());
  EXPECT_EQ(render("- &d " + deep + "\n- " + nested_flow(27).insert(27, "*d")),
            "error: recursion limit exceeded at line 2 column 30");
}

TEST(YamlRead, SyntaxErrorsCarryPositions) {
  const TextCase cases[] = {
      {"[USDC, WETH", "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at line 1 column 1"},
      {"a: b: c", "mapping values are not allowed in this context at line 1 column 5"},
      {"'abc", "found unexpected end of stream at line 1 column 5, while scanning a quoted scalar at line 1 column 1"},
      {"a: 1\n---\nb: 2\n", "expected a single YAML document, found another at line 2 column 1"},
      {"\xFF", "invalid leading UTF-8 octet at byte 0"},
  };
  // The invalid UTF-8 case is located by byte offset, not by line and column.
  for (const auto& c : cases) EXPECT_EQ(render(c.input), "error: " + c.expected);

  // One explicit document, with or without its end marker, is fine.
  EXPECT_EQ(render("---\nname: X\n...\n"), R"({"name":"X"})");
}

#else

// Without YAML support, reading fails even for valid text.
TEST(YamlRead, ReportsMissingSupport) { EXPECT_FALSE(read_yaml("a: 1").has_value()); }

#endif

}  // namespace
}  // namespace vorelm
