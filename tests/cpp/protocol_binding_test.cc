// Description-driven parsers: binding the caller's parameter values to components,
// binding written options to declared parameters, conversions by type with and without
// a whitelist, key texts, and the field's equality, hash and stored form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_names.h"
#include "codec/json_reader.h"
#include "fields/builtin/global_field_parser.h"
#include "fields/config/component_binding.h"
#include "fields/config/config_field_parser.h"
#include "fields/config/protocol_description.h"
#include "fields/protocols/builtin_descriptions.h"
#include "language/composed_identifier.h"
#include "testing_writers.h"

namespace vorelm {
namespace {

// Parses the test's identifier text and, on a parse error, records a non-fatal failure carrying
// the error's full text. It then returns a default-constructed ComposedIdentifier, so the test
// goes on and fails at its later expectations.
ComposedIdentifier identifier(std::string_view text) {
  auto parsed = parse_composed_identifier(text);
  if (!parsed) ADD_FAILURE() << "test identifier does not parse: " << text << ": " << parsed.error().full_text();
  return parsed ? *parsed : ComposedIdentifier{};
}

// Parameter values as the builder reads them: each a JSON text.
std::vector<DocValue> values(std::initializer_list<std::string_view> texts) {
  // Reads each text as JSON, in order, so that value i is the one bound to component i by
  // bind_components.
  std::vector<DocValue> out;
  for (std::string_view text : texts) out.push_back(read_json(text).value());
  return out;
}

// Reads a description from YAML text; a read error is recorded with its full text before the value
// is taken.
ProtocolParserConfig description(std::string_view yaml) {
  auto read = read_description_yaml(yaml);
  if (!read) ADD_FAILURE() << read.error().full_text();
  return std::move(read).value();
}

// ---- bind_components ------------------------------------------------------------------

struct BindCase {
  std::string values;                // a JSON array of the parameter values
  std::vector<std::string> symbols;  // the bound whitelist, when binding succeeds
  std::string cause;                 // the cause of "Expected Token array", when it fails
  bool bound = true;                 // false: no component is bound
};

// Each case binds its JSON array against a description that declares exactly one component, a
// TokenWhitelist.
class BindComponents : public ::testing::TestWithParam<BindCase> {};

TEST_P(BindComponents, BindsTokenArraysByPosition) {
  const BindCase& c = GetParam();
  // The case text is always a JSON array, so as_array() is dereferenced without a check.
  const DocValue list = read_json(c.values).value();
  const std::vector<ConfigFieldComponentType> components = {ConfigFieldComponentType::TokenWhitelist};
  auto bound = bind_components(components, *list.as_array());
  // A non-empty cause selects the failure branch. The top-level message is then always "Expected
  // Token array", with exactly one cause naming the offending value.
  if (!c.cause.empty()) {
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error().message(), "Expected Token array");
    EXPECT_EQ(bound.error().causes(), std::vector<std::string>{c.cause});
    return;
  }
  ASSERT_TRUE(bound) << bound.error().full_text();
  // A success with bound == false binds nothing; this is the "[]" case, where the single component
  // gets no value and is left out rather than rejected.
  if (!c.bound) {
    EXPECT_TRUE(bound->empty());
    return;
  }
  ASSERT_EQ(bound->size(), 1u);
  std::vector<std::string> symbols;
  // Collects the symbol texts in whitelist order. For ["ETH", "USDC", "ETH"] this gives ETH, USDC:
  // the duplicate is dropped and first-occurrence order is kept.
  for (const auto& symbol : bound->front().whitelist().symbols()) symbols.push_back(symbol.str());
  EXPECT_EQ(symbols, c.symbols);
}

// Values past the number of components are ignored, and an empty token array still binds. A
// non-array value, or a non-string entry, is rejected with a cause in the style of a typed reader;
// a symbol containing '/' fails the token pattern.
INSTANTIATE_TEST_SUITE_P(
    Cases, BindComponents,
    ::testing::Values(BindCase{R"([["ETH", "USDC", "ETH"]])", {"ETH", "USDC"}, ""},
                    BindCase{R"([["ETH"], ["ignored", 1]])", {"ETH"}, ""},  // extra values are ignored
                    BindCase{R"([[]])", {}, ""},
                    BindCase{R"([])", {}, "", false},  // a component without a value is left out
                    BindCase{R"([[1]])", {}, "invalid type: integer `1`, expected a string"},
                    BindCase{R"([["ETH", null]])", {}, "invalid type: null, expected a string"},
                    BindCase{R"([["ETH"]])", {"ETH"}, ""},
                    BindCase{R"(["ETH"])", {}, "invalid type: string \"ETH\", expected a sequence"},
                    BindCase{R"([{"a": 1}])", {}, "invalid type: map, expected a sequence"},
                    BindCase{R"([["ETH", "A/B"]])", {}, "[0]: does not match pattern /^[^/]+$/\n"}), ReadableCaseName());

// ---- parse and write_key --------------------------------------------------------------

struct ParseCase {
  std::string text;   // protocol.metric or agent.protocol.metric with options
  std::string key;    // expected key text of the field alone, or empty when an error is expected
  std::string error;  // expected message (the parse errors carry no cause)
};

// Uses the identifier's last part as the metric symbol and passes the whole identifier for
// context. An empty expected key means an error is expected, and its full text is compared;
// otherwise the resolved field's key text is compared.
void expect_parse(const ConfigFieldParser& parser, const ParseCase& c) {
  const ComposedIdentifier id = identifier(c.text);
  auto field = parser.parse(id.parts.back(), id);
  if (c.key.empty()) {
    // On an unexpected success, prints the key the field resolved to, to help diagnose the
    // failure.
    ASSERT_FALSE(field) << "resolved to " << (field ? parser.key(*field) : "");
    EXPECT_EQ(field.error().full_text(), c.error);
  } else {
    ASSERT_TRUE(field) << field.error().full_text();
    EXPECT_EQ(parser.key(*field), c.key);
  }
}

// Reads the shipped description and binds one parameter value, the whitelist JSON, to its
// components. It then builds the pair of protocol and agent parsers from the result. Each step is
// unwrapped with value().
ConfigFieldParsers builtin_parsers(BuiltinProtocol protocol, std::string_view whitelist_json) {
  const ProtocolParserConfig config = builtin_description(protocol).value();
  const std::vector<DocValue> bound_values = values({whitelist_json});
  return build_parsers(config, bind_components(config.components(), bound_values).value());
}

class UniswapV2Options : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UniswapV2Options, BindLikeTheDescriptionSays) {
  // Every case runs against the whitelist ETH, USDC.
  const ConfigFieldParsers parsers = builtin_parsers(BuiltinProtocol::UniswapV2, R"(["ETH", "USDC"])");
  const ParseCase& c = GetParam();
  // Three parts (agent.protocol.metric) select the agent parser and anything else selects the
  // protocol parser. For example, "alice.pool.net_position" goes to the agent parser, while
  // "pool.total_fees" goes to the protocol parser.
  expect_parse(identifier(c.text).parts.size() == 3 ? parsers.agent : parsers.protocol, c);
}

// The key text always uses the named form, whatever was written, so `{"USDC"}` and
// `{token="USDC"}` give the same key. Whitelist checks are case-sensitive, so "eth" is refused. A
// metric symbol is looked up only in the list of the chosen parser, so dex_spot is unknown to the
// agent parser.
INSTANTIATE_TEST_SUITE_P(
    Cases, UniswapV2Options,
    ::testing::Values(
        ParseCase{R"(pool.total_volume:{"USDC"})", R"(total_volume:{token="USDC"})", ""},
        ParseCase{R"(pool.total_volume:{token="USDC"})", R"(total_volume:{token="USDC"})", ""},
        ParseCase{"pool.total_volume", "", "Missing named positional parameter token (0)"},
        ParseCase{"pool.total_fees", "total_fees", ""},
        ParseCase{R"(pool.total_fees:{"ETH"})", R"(total_fees:{token="ETH"})", ""},
        ParseCase{R"(pool.total_volume:{"USDC", token="ETH"})", "", "Duplicate parameter token: ETH and USDC at position 0"},
        ParseCase{R"(pool.total_volume:{"WBTC"})", "", "Symbol WBTC is not allowed here"},
        ParseCase{R"(pool.total_volume:{"eth"})", "", "Symbol eth is not allowed here"},
        ParseCase{R"(pool.total_volume:{"A/B"})", "", "[0]: does not match pattern /^[^/]+$/\n"},
        ParseCase{R"(pool.dex_spot:{"USDC"})", "", "Unknown positional parameter 0: USDC"},
        ParseCase{R"(pool.dex_spot:{x="1"})", "", "Unknown named parameter x: 1"},
        // Leftover named options are reported in byte order, before positional ones.
        ParseCase{R"(pool.total_volume:{"ETH", "x", z="1", b="2"})", "", "Unknown named parameter b: 2"},
        ParseCase{R"(pool.total_volume:{"ETH", "x"})", "", "Unknown positional parameter 1: x"},
        // A name written twice keeps its last value.
        ParseCase{R"(pool.total_volume:{token="WBTC", token="ETH"})", R"(total_volume:{token="ETH"})", ""},
        ParseCase{"pool.nosuch", "", "Invalid field nosuch"},
        ParseCase{"pool.Dex_spot", "", "Invalid field Dex_spot"},
        ParseCase{"alice.pool.net_position", "net_position", ""},
        ParseCase{R"(alice.pool.token_amount:{token="ETH"})", R"(token_amount:{token="ETH"})", ""},
        ParseCase{"alice.pool.dex_spot", "", "Invalid field dex_spot"}), ReadableCaseName());

class UniswapV3AgentOptions : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UniswapV3AgentOptions, MixPositionalAndNamedOnlyParameters) {
  // UniswapV3 agent metrics mix token, which can be written positionally, with position, which can
  // only be named; the whitelist is ETH, USDC.
  expect_parse(builtin_parsers(BuiltinProtocol::UniswapV3, R"(["ETH", "USDC"])").agent, GetParam());
}

// The key writes token before position whatever the order in the text, which follows declaration
// order. A value that is positional by index but names a named-only parameter stays unconsumed, as
// in `{"USDC", "p1"}`.
INSTANTIATE_TEST_SUITE_P(
    Cases, UniswapV3AgentOptions,
    ::testing::Values(
        ParseCase{R"(alice.pool.fees_not_collected:{"USDC", position="p1"})",
                  R"(fees_not_collected:{token="USDC",position="p1"})", ""},
        ParseCase{R"(alice.pool.fees_not_collected:{position="p1", token="USDC"})",
                  R"(fees_not_collected:{token="USDC",position="p1"})", ""},
        ParseCase{R"(alice.pool.fees_not_collected:{position="p1"})", R"(fees_not_collected:{position="p1"})", ""},
        ParseCase{"alice.pool.fees_not_collected", "fees_not_collected", ""},
        // The value at the index of a named-only parameter is never taken.
        ParseCase{R"(alice.pool.fees_not_collected:{"USDC", "p1"})", "", "Unknown positional parameter 1: p1"},
        ParseCase{R"(alice.pool.liquidity:{"p1"})", "", "Unknown positional parameter 0: p1"},
        ParseCase{"alice.pool.lower_bound_price", "", "Missing named positional parameter position (0)"},
        ParseCase{R"(alice.pool.lower_bound_price:{"p1"})", "", "Missing named positional parameter position (0)"},
        ParseCase{R"(alice.pool.lower_bound_price:{position="p1"})", R"(lower_bound_price:{position="p1"})", ""},
        ParseCase{R"(alice.pool.token_amount:{position="p 1", "ETH"})", R"(token_amount:{token="ETH",position="p 1"})",
                  ""},
        ParseCase{R"(alice.pool.token_amount:{position="p1"})", "", "Missing named positional parameter token (0)"}), ReadableCaseName());

TEST(ConfigFieldParser, NamedOnlyRequiredTokenIgnoresThePositionalValue) {
  // CurveStable's balances declares token as named-only: a bare "USDC" is not taken, so the
  // required token counts as missing. dex_spot_mid, in contrast, takes its pair positionally.
  const ConfigFieldParsers parsers = builtin_parsers(BuiltinProtocol::CurveStable, R"(["USDC", "DAI"])");
  expect_parse(parsers.protocol, {R"(pool.balances:{"USDC"})", "", "Missing named positional parameter token (0)"});
  expect_parse(parsers.protocol, {R"(pool.balances:{token="USDC"})", R"(balances:{token="USDC"})", ""});
  expect_parse(parsers.protocol, {R"(pool.dex_spot_mid:{"DAI/USDC"})", R"(dex_spot_mid:{pair="DAI/USDC"})", ""});
}

// One metric per parameter type (all positional), for the conversion tables.
constexpr std::string_view kTypesDescription =
    "name: Types\n"
    "components: [Whitelist<Token>]\n"
    "protocol_metrics:\n"
    "  - {symbol: token, parameters: [{name: v, type: Token, optional_name: true}]}\n"
    "  - {symbol: pair, parameters: [{name: v, type: Option<TokenPair>, optional_name: true}]}\n"
    "  - {symbol: ident, parameters: [{name: v, type: Identifier, optional_name: true}]}\n"
    "  - {symbol: name, parameters: [{name: v, type: Option<IdentifierOrAddress>, optional_name: true}]}\n"
    "  - {symbol: address, parameters: [{name: v, type: Address, optional_name: true}]}\n"
    "  - {symbol: text, parameters: [{name: v, type: String, optional_name: true}]}\n"
    "  - symbol: many\n"
    "    parameters:\n"
    "      - {name: a, type: Option<String>}\n"
    "      - {name: b, type: Option<Token>, optional_name: true}\n"
    "      - {name: c, type: Option<String>, optional_name: true}\n";

// The value is 0x followed by 40 hexadecimal digits, which matches the address pattern quoted in
// the expected errors, so it passes for both the Address and the IdentifierOrAddress types.
const std::string kAddress = "0x00000000219ab540356cBB839Cbe05303d7705Fa";

struct ConversionCase {
  // The identifier with its options; its last part is the metric symbol of kTypesDescription.
  std::string text;
  std::string with_whitelist;     // key text, or "!" + error, with the whitelist ETH, USDC
  std::string without_whitelist;  // the same for a protocol given no parameter values
};

class OptionConversions : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(OptionConversions, ConvertByTypeWithAndWithoutWhitelist) {
  const ProtocolParserConfig config = description(kTypesDescription);
  const std::vector<DocValue> whitelist = values({R"(["ETH", "USDC"])"});
  // One parser is built with the whitelist ETH, USDC bound. The other is built from an empty
  // binding, and the assertions below check that only the first exposes a whitelist.
  const ConfigFieldParser with = build_parsers(config, bind_components(config.components(), whitelist).value()).protocol;
  const ConfigFieldParser without = build_parsers(config, {}).protocol;
  ASSERT_NE(with.whitelist(), nullptr);
  ASSERT_EQ(without.whitelist(), nullptr);
  const ConversionCase& c = GetParam();
  // Runs the same text through both parsers; an expected string starting with "!" is an error
  // message once that marker is stripped.
  for (const auto& [parser, expected] : {std::pair{&with, c.with_whitelist}, std::pair{&without, c.without_whitelist}}) {
    // Labels any failure with the parser that produced it, since both share one case.
    SCOPED_TRACE(parser == &with ? "with whitelist" : "without whitelist");
    if (expected.starts_with("!")) {
      expect_parse(*parser, {c.text, "", expected.substr(1)});
    } else {
      expect_parse(*parser, {c.text, expected, ""});
    }
  }
}

// Without a whitelist, any symbol that fits the pattern is accepted, for instance WBTC and " ETH
// ". Checks that do not depend on the whitelist fail the same way in both columns: the empty
// symbol, a pair of identical tokens, a pair without '/', and a bad identifier or address. An
// Option parameter may be left out entirely, as in p.pair. In the last but one case only the
// whitelist rejects WBTC first; without it, b passes and the leftover zz is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionConversions,
    ::testing::Values(
        ConversionCase{R"(p.token:{"USDC"})", R"(token:{v="USDC"})", R"(token:{v="USDC"})"},
        ConversionCase{R"(p.token:{"WBTC"})", "!Symbol WBTC is not allowed here", R"(token:{v="WBTC"})"},
        ConversionCase{R"(p.token:{" ETH "})", "!Symbol  ETH  is not allowed here", R"(token:{v=" ETH "})"},
        ConversionCase{R"(p.token:{""})", "![0]: does not match pattern /^[^/]+$/\n",
                       "![0]: does not match pattern /^[^/]+$/\n"},
        ConversionCase{R"(p.pair:{"ETH/USDC"})", R"(pair:{v="ETH/USDC"})", R"(pair:{v="ETH/USDC"})"},
        ConversionCase{R"(p.pair:{"WBTC/DAI"})", "!Symbol WBTC is not allowed here", R"(pair:{v="WBTC/DAI"})"},
        ConversionCase{R"(p.pair:{"ETH/DAI"})", "!Symbol DAI is not allowed here", R"(pair:{v="ETH/DAI"})"},
        ConversionCase{R"(p.pair:{"ETH/ETH"})", "!Tokens in token pair ETH/ETH cannot be the same",
                       "!Tokens in token pair ETH/ETH cannot be the same"},
        ConversionCase{R"(p.pair:{"ETH"})", "!ETH is not a valid token pair", "!ETH is not a valid token pair"},
        ConversionCase{"p.pair", "pair", "pair"},
        ConversionCase{R"(p.ident:{"a_1"})", R"(ident:{v="a_1"})", R"(ident:{v="a_1"})"},
        ConversionCase{R"(p.ident:{"1a"})", "![0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n",
                       "![0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n"},
        ConversionCase{R"(p.name:{"pool"})", R"(name:{v="pool"})", R"(name:{v="pool"})"},
        ConversionCase{R"(p.name:{")" + kAddress + R"("})", R"(name:{v=")" + kAddress + R"("})",
                       R"(name:{v=")" + kAddress + R"("})"},
        ConversionCase{R"(p.name:{"0xabc"})", "!The address 0xabc should be a valid crypto address (^0x[0-9a-fA-F]{40}$)",
                       "!The address 0xabc should be a valid crypto address (^0x[0-9a-fA-F]{40}$)"},
        ConversionCase{R"(p.address:{")" + kAddress + R"("})", R"(address:{v=")" + kAddress + R"("})",
                       R"(address:{v=")" + kAddress + R"("})"},
        ConversionCase{R"(p.address:{"pool"})", "!The address pool should be a valid crypto address (^0x[0-9a-fA-F]{40}$)",
                       "!The address pool should be a valid crypto address (^0x[0-9a-fA-F]{40}$)"},
        ConversionCase{R"(p.text:{"any / text, {x}"})", R"(text:{v="any / text, {x}"})",
                       R"(text:{v="any / text, {x}"})"},
        // Only values that are written appear, in declaration order, comma-separated.
        ConversionCase{R"(p.many:{c="z", a="x"})", R"(many:{a="x",c="z"})", R"(many:{a="x",c="z"})"},
        ConversionCase{R"(p.many:{"x", "ETH", "z"})", "!Unknown positional parameter 0: x",
                       "!Unknown positional parameter 0: x"},
        // Position 0 belongs to the named-only a, so a value there stays unconsumed even
        // when a is also given by name.
        ConversionCase{R"(p.many:{a="x", "q", "ETH"})", "!Unknown positional parameter 0: q",
                       "!Unknown positional parameter 0: q"},
        ConversionCase{R"(p.many:{a="x", b="ETH", c="z"})", R"(many:{a="x",b="ETH",c="z"})",
                       R"(many:{a="x",b="ETH",c="z"})"},
        // The first failing parameter ends the parse, before leftovers are looked at.
        ConversionCase{R"(p.many:{b="WBTC", zz="1"})", "!Symbol WBTC is not allowed here", "!Unknown named parameter zz: 1"},
        ConversionCase{"p.many", "many", "many"}), ReadableCaseName());

// ---- field identity and stored forms --------------------------------------------------

TEST(ConfigField, EqualityAndHashFollowTheBoundValues) {
  const ConfigFieldParsers parsers = builtin_parsers(BuiltinProtocol::UniswapV2, R"(["ETH", "USDC"])");
  // Resolves a protocol metric through the UniswapV2 parser and unwraps the field.
  const auto field = [&](std::string_view text) {
    const ComposedIdentifier id = identifier(text);
    return parsers.protocol.parse(id.parts.back(), id).value();
  };
  const DynField positional = field(R"(pool.total_volume:{"USDC"})");
  const DynField named = field(R"(pool.total_volume:{token="USDC"})");
  // Equality and hash look at the bound option, not at how it was written, so the positional and
  // named spellings of one token give equal fields with equal hashes.
  EXPECT_EQ(positional, named);
  EXPECT_EQ(std::hash<DynField>()(positional), std::hash<DynField>()(named));
  EXPECT_FALSE(positional == field(R"(pool.total_volume:{"ETH"})"));
  EXPECT_FALSE(positional == field(R"(pool.total_holdings:{"USDC"})"));
  // Leaving an optional parameter out is a different value from giving it, so the two total_fees
  // fields differ.
  EXPECT_FALSE(field("pool.total_fees") == field(R"(pool.total_fees:{"ETH"})"));
  // Same index and values, but a different field kind.
  EXPECT_FALSE(field("pool.dex_spot") == GlobalFieldParser().parse("current_time", identifier("current_time")).value());

  // The structural bytes: index, option count, then each option's alternative index and
  // payload (TokenId 1 is alternative 1 holding position 1).
  testing::ByteRecorder recorder;
  // Captures the bytes that the field feeds into a hasher.
  positional.hash_into(recorder);
  std::vector<unsigned char> expected;
  // Each expected word is laid out as 8 bytes, lowest byte first: metric index 3, one option,
  // alternative 1 (TokenId), then position 1, because USDC is the second whitelist entry. For
  // example, 3 becomes 03 00 00 00 00 00 00 00.
  for (std::uint64_t word : {3, 1, 1, 1}) {
    for (int i = 0; i < 8; ++i) expected.push_back(static_cast<unsigned char>(word >> (8 * i)));
  }
  EXPECT_EQ(recorder.bytes, expected);
}

TEST(ConfigField, StoredFormTagsEveryAlternative) {
  // There is one value per alternative; its position in this vector matches the alternative index
  // used in hashing, so the None value at position 8 is alternative 8.
  const std::vector<ConfigFieldParameterValue> options = {
      ConfigFieldParameterValue(types::TokenSymbol::create("ETH").value()),
      ConfigFieldParameterValue(WhitelistIndex{1}),
      ConfigFieldParameterValue(types::TokenSymbolPair::parse("ETH/USDC").value()),
      ConfigFieldParameterValue(TokenIdPair{{0}, {1}}),
      ConfigFieldParameterValue(types::Identifier::create("p1").value()),
      ConfigFieldParameterValue(types::IdentifierOrAddr::parse(kAddress).value()),
      ConfigFieldParameterValue(types::EthAddress::parse(kAddress).value()),
      ConfigFieldParameterValue(std::string("text")),
      ConfigFieldParameterValue::none(),
  };
  testing::JsonTextWriter writer;
  // Wraps all the options in one ConfigField with metric index 4 and writes its tagged stored
  // form.
  DynField::make<ConfigField>(4, options).serialise(writer);
  // A whitelist position is stored as "TokenId" with a second, null element, and the pair of
  // positions as base and quote. The payload-less None is stored as the bare string "None".
  EXPECT_EQ(writer.text(),
            R"({"ConfigField":{"index":4,"options":[{"Token":"ETH"},{"TokenId":[1,null]},{"TokenPair":"ETH/USDC"},)"
            R"({"TokenIdPair":{"base":[0,null],"quote":[1,null]}},{"Identifier":"p1"},)"
            R"({"IdentifierOrAddress":")" + kAddress + R"("},{"Address":")" + kAddress +
                R"("},{"String":"text"},"None"]}})");

  // Hashing: each alternative contributes its index first, so equal payloads under
  // different alternatives differ.
  const auto bytes = [](const ConfigFieldParameterValue& value) {
    testing::ByteRecorder recorder;
    value.hash_into(recorder);
    return recorder.bytes;
  };
  // Identifier "p1" and String "p1" share a payload but hash differently, because the alternative
  // index comes first.
  EXPECT_NE(bytes(options[4]), bytes(ConfigFieldParameterValue(std::string("p1"))));
  // None contributes only its alternative index 8, as 8 bytes lowest first, with no payload after
  // it.
  EXPECT_EQ(bytes(options[8]), (std::vector<unsigned char>{8, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ConfigFieldParser, StoredFormListsComponentsAndFields) {
  // A single protocol metric m: t is an optional token that can be written positionally, and s is
  // a String that can only be named.
  const ProtocolParserConfig config = description(
      "name: X\ncomponents: [Whitelist<Token>]\n"
      "protocol_metrics: [{symbol: m, parameters: [{name: t, type: Option<Token>, optional_name: true}, "
      "{name: s, type: String}]}]\n");
  const std::vector<DocValue> whitelist = values({R"(["ETH", "USDC"])"});
  const ConfigFieldParsers parsers = build_parsers(config, bind_components(config.components(), whitelist).value());

  testing::JsonTextWriter protocol_form;
  // The protocol form lists each bound component with its symbols, then each metric as [symbol,
  // parameters]. Each parameter carries its type text, its name, and "positional", which mirrors
  // optional_name.
  serialise_tagged(parsers.protocol, protocol_form);
  EXPECT_EQ(protocol_form.text(),
            R"({"ConfigFieldParser":{"components":[{"TokenWhitelist":["ETH","USDC"]}],"fields":[["m",)"
            R"([{"type":"Option<Token>","name":"t","positional":true},{"type":"String","name":"s","positional":false}]]]}})");
  // An empty metric list is left out.
  testing::JsonTextWriter agent_form;
  // The description has no agent metrics, so the agent form carries only the components.
  serialise_tagged(parsers.agent, agent_form);
  EXPECT_EQ(agent_form.text(), R"({"ConfigFieldParser":{"components":[{"TokenWhitelist":["ETH","USDC"]}]}})");

  // The copy the registry makes is an equal, independent parser.
  const std::unique_ptr<FieldParser> copy = parsers.protocol.clone();
  ASSERT_NE(copy->as<ConfigFieldParser>(), nullptr);
  EXPECT_EQ(*copy->as<ConfigFieldParser>(), parsers.protocol);
}

TEST(ConfigFieldParser, FieldOfAnotherKindIsAnInternalFailure) {
  const ConfigFieldParsers parsers = builtin_parsers(BuiltinProtocol::UniswapV2, R"(["ETH", "USDC"])");
  // A field of another kind, produced by GlobalFieldParser, to hand to the ConfigFieldParser.
  const DynField clock = GlobalFieldParser().parse("current_time", identifier("current_time")).value();
  // key() is expected to throw InternalFailure with this exact message; reaching FAIL means it
  // returned normally.
  try {
    (void)parsers.protocol.key(clock);
    FAIL() << "no failure";
  } catch (const InternalFailure& failure) {
    EXPECT_STREQ(failure.what(), "Parser swapped during runtime: expected ConfigField");
  }
  // A metric index the parser does not have cannot be written either.
  EXPECT_THROW((void)parsers.protocol.key(ConfigField(99, {})), InternalFailure);
}

}  // namespace
}  // namespace vorelm
