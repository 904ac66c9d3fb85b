// Reading and validating protocol descriptions in both syntaxes: required, duplicate
// and unknown keys, variant and type errors with their positions, identifier checks,
// and the repeated-symbol rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_names.h"
#include "fields/config/protocol_description.h"

namespace vorelm {
namespace {

// Tests reading protocol descriptions from JSON and YAML text into a ProtocolParserConfig. The
// parameterized suite passes each ReadCase through read(), which picks the reader by syntax, and
// compares the whole error text, position suffix included, against the expected one. The plain
// tests cover successful readings. summary() lets the two syntaxes and differently decorated
// documents be compared by content. The tests also check that each parameter type text maps to its
// variant, and that odd or hostile documents fail with the expected message prefixes.
enum class Syntax { Json, Yaml };

// One input for the error suite: syntax chooses the reader and text is the whole document given to
// it.
struct ReadCase {
  Syntax syntax;
  std::string text;
  std::string error;  // expected full error text; empty when the read must succeed
};

// Json goes to the JSON reader and any other value to the YAML reader, so both readers are reached
// through one call.
Result<ProtocolParserConfig> read(Syntax syntax, std::string_view text) {
  return syntax == Syntax::Json ? read_description_json(text) : read_description_yaml(text);
}

// Has no members of its own; each instantiation runs the single test below on one ReadCase.
class DescriptionErrors : public testing::TestWithParam<ReadCase> {};

// The ASSERT stops the test when the read succeeds, so error() is only reached on a failed result.
// full_text() is compared because it carries the " at line L column C" suffix as well as the
// message.
TEST_P(DescriptionErrors, ReportTheReaderMessage) {
  const ReadCase& c = GetParam();
  auto description = read(c.syntax, c.text);
  ASSERT_FALSE(description) << "read succeeded";
  EXPECT_EQ(description.error().full_text(), c.error);
}

// Unknown-variant errors for a parameter type end with this list: six base types, each followed by
// its Option<> form. The comparison is by exact equality, so the wording, order and backquotes
// must match the reader's message.
const std::string kTwelveTypes =
    "expected one of `Token`, `Option<Token>`, `TokenPair`, `Option<TokenPair>`, `Identifier`, "
    "`Option<Identifier>`, `IdentifierOrAddress`, `Option<IdentifierOrAddress>`, `Address`, `Option<Address>`, "
    "`String`, `Option<String>`";

// A YAML metric list whose one parameter has the given type text.
std::string yaml_with_type(std::string_view type) {
  return "name: X\nprotocol_metrics:\n  - symbol: m\n    parameters:\n      - {name: p, type: " + std::string(type) +
         "}\n";
}

// Positions depend on the syntax: an empty map misses `name` at column 1 in YAML but at column 2
// in JSON. In the second identifier case, replace swaps the 7 characters "name: p" for "name: 1p".
// After "      - {name: " (15 characters) the bad name starts at column 16. The 0xabc case shows a
// YAML integer 2748 (hexadecimal abc) failing as a non-string, while the quoted '0xabc' fails the
// address check.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionErrors,
    testing::Values(
        // Required keys, at every level.
        ReadCase{Syntax::Yaml, "{}", "missing field `name` at line 1 column 1"},
        ReadCase{Syntax::Json, "{}", "missing field `name` at line 1 column 2"},
        ReadCase{Syntax::Yaml, "name: X\nprotocol_metrics:\n  - name: Title\n",
                 "missing field `symbol` at line 3 column 5"},
        ReadCase{Syntax::Json, R"({"name": "X", "agent_metrics": [{"doc": "d"}]})",
                 "missing field `symbol` at line 1 column 44"},
        ReadCase{Syntax::Yaml, "name: X\nprotocol_metrics:\n  - symbol: m\n    parameters:\n      - {type: Token}\n",
                 "missing field `name` at line 5 column 9"},
        ReadCase{Syntax::Yaml, "name: X\nprotocol_metrics:\n  - symbol: m\n    parameters:\n      - {name: p}\n",
                 "missing field `type` at line 5 column 9"},
        // Keys given twice fail at the second one, before its value is read.
        ReadCase{Syntax::Yaml, "name: X\nname: Y\n", "duplicate field `name` at line 2 column 1"},
        ReadCase{Syntax::Json, R"({"name": "X", "name": 5})", "duplicate field `name` at line 1 column 20"},
        ReadCase{Syntax::Yaml, "name: X\nprotocol_metrics:\n  - symbol: a\n    symbol: 'not an identifier'\n",
                 "duplicate field `symbol` at line 4 column 5"},
        // Variant errors list the accepted texts exactly.
        ReadCase{Syntax::Yaml, yaml_with_type("OptionalToken"),
                 "unknown variant `OptionalToken`, " + kTwelveTypes + " at line 5 column 25"},
        ReadCase{Syntax::Yaml, yaml_with_type("option<Token>"),
                 "unknown variant `option<Token>`, " + kTwelveTypes + " at line 5 column 25"},
        ReadCase{Syntax::Yaml, yaml_with_type("'Option< Token >'"),
                 "unknown variant `Option< Token >`, " + kTwelveTypes + " at line 5 column 25"},
        ReadCase{Syntax::Yaml, "name: X\ncomponents: [Whitelist<token>]\n",
                 "unknown variant `Whitelist<token>`, expected `Whitelist<Token>` at line 2 column 14"},
        ReadCase{Syntax::Json, R"({"name": "X", "components": ["Token"]})",
                 "unknown variant `Token`, expected `Whitelist<Token>` at line 1 column 36"},
        // Values of the wrong type.
        ReadCase{Syntax::Yaml, "name: X\ncomponents: Whitelist<Token>\n",
                 "invalid type: string \"Whitelist<Token>\", expected a sequence at line 2 column 13"},
        ReadCase{Syntax::Yaml, "name: X\nprotocol_metrics: {symbol: m}\n",
                 "invalid type: map, expected a sequence at line 2 column 19"},
        ReadCase{Syntax::Json, R"({"name": 7})", "invalid type: integer `7`, expected a string at line 1 column 10"},
        ReadCase{Syntax::Yaml, "- name: X\n",
                 "invalid type: sequence, expected struct ProtocolParserConfigUnchecked at line 1 column 1"},
        ReadCase{Syntax::Yaml, "name: X\nagent_metrics: [m]\n",
                 "invalid type: string \"m\", expected struct ProtocolParserFieldConfig at line 2 column 17"},
        ReadCase{Syntax::Yaml, "name: X\nagent_metrics: [~]\n",
                 "invalid type: null, expected struct ProtocolParserFieldConfig at line 2 column 17"},
        ReadCase{Syntax::Yaml, "name: X\ncomponents: [[Whitelist<Token>]]\n",
                 "invalid type: sequence, expected enum ConfigFieldComponentType at line 2 column 14"},
        ReadCase{Syntax::Yaml, yaml_with_type("Token, optional_name: yes"),
                 "invalid type: string \"yes\", expected a boolean at line 5 column 47"},
        // Identifiers are checked while reading.
        ReadCase{Syntax::Yaml, "name: X\nprotocol_metrics:\n  - symbol: dex spot\n",
                 "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n at line 3 column 13"},
        ReadCase{Syntax::Yaml, yaml_with_type("Token").replace(yaml_with_type("Token").find("name: p"), 7, "name: 1p"),
                 "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n at line 5 column 16"},
        ReadCase{Syntax::Yaml, "name: X\nsingleton: my pool\n",
                 "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n at line 2 column 12"},
        ReadCase{Syntax::Yaml, "name: X\nsingleton: '0xabc'\n",
                 "The address 0xabc should be a valid crypto address (^0x[0-9a-fA-F]{40}$) at line 2 column 12"},
        // A short hexadecimal plain scalar is an integer in YAML, not an address text.
        ReadCase{Syntax::Yaml, "name: X\nsingleton: 0xabc\n",
                 "invalid type: integer `2748`, expected a string at line 2 column 12"},
        // Symbols are unique within each list; protocol metrics are examined first.
        ReadCase{Syntax::Yaml,
                 "name: X\nagent_metrics: [{symbol: a}, {symbol: a}]\n"
                 "protocol_metrics: [{symbol: liquidity}, {symbol: b}, {symbol: liquidity}]\n",
                 "Encounter metric symbol `liquidity` multiple times, should be unique"},
        ReadCase{Syntax::Json, R"({"name": "X", "agent_metrics": [{"symbol": "a"}, {"symbol": "b"}, {"symbol": "a"}]})",
                 "Encounter metric symbol `a` multiple times, should be unique"},
        // Syntax errors of the document itself come from the document reader.
        ReadCase{Syntax::Json, R"({"name": "X")", "EOF while parsing an object at line 1 column 12"}), ReadableCaseName());

// Only `name` is required. Without other keys, singleton is empty and the component and metric
// lists are empty, in both syntaxes.
TEST(DescriptionRead, MinimalDescriptionIsValid) {
  for (Syntax syntax : {Syntax::Yaml, Syntax::Json}) {
    auto description = read(syntax, syntax == Syntax::Yaml ? "name: X" : R"({"name": "X"})");
    // The error text is streamed only on failure, which also keeps error() from being read on
    // success.
    ASSERT_TRUE(description) << description.error().full_text();
    EXPECT_EQ(description->name(), "X");
    EXPECT_FALSE(description->singleton());
    EXPECT_TRUE(description->components().empty());
    EXPECT_TRUE(description->protocol_metrics().empty());
    EXPECT_TRUE(description->agent_metrics().empty());
  }
}

// Renders what the library keeps of a description, to compare readings.
std::string summary(const ProtocolParserConfig& d) {
  // Builds name|singleton-or-dash|component count, then one field per metric list. For example, a
  // description named Pool with no singleton and one component starts "Pool|-|1". Component kinds
  // are not rendered, only their count.
  std::string out = d.name() + "|" + (d.singleton() ? std::string(d.singleton()->text()) : "-") + "|" +
                    std::to_string(d.components().size());
  // Protocol metrics come first, then agent metrics, each list preceded by "|", so an empty list
  // still leaves its separator.
  for (const auto* list : {&d.protocol_metrics(), &d.agent_metrics()}) {
    out += "|";
    for (const ProtocolParserFieldConfig& metric : *list) {
      // Each metric renders as symbol[name,doc](parameters). An absent name or doc, including a
      // doc given as null, shows as "-".
      out += metric.symbol.str() + "[" + metric.name.value_or("-") + "," + metric.doc.value_or("-") + "](";
      for (const auto& p : metric.parameters) {
        // parameter_type_text maps the variant back to its text, so parameters compare by type
        // text. A trailing "*" marks optional_name.
        out += p.name.str() + ":" + std::string(parameter_type_text(p.type)) + (p.optional_name ? "*" : "") + ";";
      }
      out += ")";
    }
  }
  return out;
}

// Both documents carry the same content. Each has unknown keys at every level: version at the top,
// type and extra in metrics, note in a parameter. Both must reduce to the same summary, which
// shows those keys are dropped.
TEST(DescriptionRead, SyntaxesAgreeAndUnknownKeysAreIgnoredEverywhere) {
  const std::string yaml =
      "--- # comment\n"
      "name: Pool\n"
      "singleton: 0x00000000219ab540356cBB839Cbe05303d7705Fa\n"
      "version: 3\n"
      "components: [Whitelist<Token>]\n"
      "protocol_metrics:\n"
      "  - symbol: total_fees\n"
      "    name: Fees\n"
      "    doc: ~\n"
      "    type: Timeseries\n"
      "    parameters:\n"
      "      - {name: token, type: Option<Token>, optional_name: true, note: [1, 2]}\n"
      "      - {name: token, type: Address}\n"
      "agent_metrics:\n"
      "  - symbol: total_fees\n"
      "    doc: Agent fees\n"
      "    extra: {nested: true}\n";
  // Key for key the JSON twin of the YAML text above, with null in place of ~.
  const std::string json =
      R"({"name": "Pool", "singleton": "0x00000000219ab540356cBB839Cbe05303d7705Fa", "version": 3,)"
      R"( "components": ["Whitelist<Token>"], "protocol_metrics": [{"symbol": "total_fees", "name": "Fees",)"
      R"( "doc": null, "type": "Timeseries", "parameters": [{"name": "token", "type": "Option<Token>",)"
      R"( "optional_name": true, "note": [1, 2]}, {"name": "token", "type": "Address"}]}],)"
      R"( "agent_metrics": [{"symbol": "total_fees", "doc": "Agent fees", "extra": {"nested": true}}]})";
  auto from_yaml = read_description_yaml(yaml);
  auto from_json = read_description_json(json);
  ASSERT_TRUE(from_yaml) << from_yaml.error().full_text();
  ASSERT_TRUE(from_json) << from_json.error().full_text();
  // The "1" counts the single component. Both parameters keep the name token, and the agent metric
  // reuses the protocol metric's symbol; neither is rejected.
  const std::string expected =
      "Pool|0x00000000219ab540356cBB839Cbe05303d7705Fa|1|total_fees[Fees,-](token:Option<Token>*;token:Address;)"
      "|total_fees[-,Agent fees]()";
  EXPECT_EQ(summary(*from_yaml), expected);
  EXPECT_EQ(summary(*from_json), expected);
  // Though it is an unquoted YAML scalar, this 40-digit hexadecimal singleton reads as address
  // text, unlike the short 0xabc case in the error suite.
  EXPECT_TRUE(from_yaml->singleton()->is_address());

  // The same metric without its extra keys reads the same.
  auto plain = read_description_yaml("name: Pool\nprotocol_metrics:\n  - symbol: m\n");
  // Adds a known-but-unused type key and an unknown x key to the metric; equal summaries show
  // neither changes the reading.
  auto decorated = read_description_yaml("name: Pool\nprotocol_metrics:\n  - symbol: m\n    type: Timeseries\n    x: 1\n");
  ASSERT_TRUE(plain && decorated);
  EXPECT_EQ(summary(*plain), summary(*decorated));
}

// Index i in kParameterTypeTexts must equal the underlying value of the variant it reads to.
// is_optional must be true exactly for the texts that begin with "Option<".
TEST(DescriptionRead, EveryTypeTextReadsToItsVariant) {
  for (std::size_t i = 0; i < kParameterTypeTexts.size(); ++i) {
    auto description = read_description_yaml(yaml_with_type(kParameterTypeTexts[i]));
    ASSERT_TRUE(description) << kParameterTypeTexts[i] << ": " << description.error().full_text();
    const auto type = description->protocol_metrics()[0].parameters[0].type;
    EXPECT_EQ(static_cast<std::size_t>(type), i);
    EXPECT_EQ(is_optional(type), kParameterTypeTexts[i].starts_with("Option<"));
  }
}

// Checks that odd keys are skipped, deep nesting is stopped, and non-map documents fail with an
// "invalid type: " message.
TEST(DescriptionRead, HostileDocumentsFailCleanly) {
  // Keys that are not texts name no field and are skipped like unknown keys.
  auto odd_keys = read_description_yaml("1: x\n? [a, b]\n: c\nname: X\n");
  ASSERT_TRUE(odd_keys) << odd_keys.error().full_text();
  EXPECT_EQ(odd_keys->name(), "X");

  // 200 nested brackets sit inside an unknown key's value. The reader's recursion limit still
  // rejects it, so ignored values are bounded too. Only the message prefix is checked.
  const std::string deep_json = R"({"name": "X", "extra": )" + std::string(200, '[') + std::string(200, ']') + "}";
  auto deep = read_description_json(deep_json);
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().message().starts_with("recursion limit exceeded")) << deep.error().message();

  // These are an empty document, null, an integer, a quoted string and a sequence. None is a map,
  // so each must fail with an invalid-type message.
  for (const char* text : {"", "~", "42", "'name: X'", "[name, X]"}) {
    auto read = read_description_yaml(text);
    ASSERT_FALSE(read) << text;
    EXPECT_TRUE(read.error().message().starts_with("invalid type: ")) << read.error().message();
  }
}

// Symbol uniqueness is per list: liquidity in both lists is accepted, and parameter names within a
// metric are not checked for repeats.
TEST(DescriptionRead, SameSymbolInBothListsAndRepeatedParameterNamesAreAccepted) {
  auto description = read_description_yaml(
      "name: X\nprotocol_metrics: [{symbol: liquidity, parameters: [{name: a, type: Token}, {name: a, type: String}]}]\n"
      "agent_metrics: [{symbol: liquidity}]\n");
  ASSERT_TRUE(description) << description.error().full_text();
  EXPECT_EQ(description->protocol_metrics()[0].parameters.size(), 2u);
}

}  // namespace
}  // namespace vorelm
