// The four built-in field parsers and the empty parser: metric names, the shared option
// rules, the key texts and every message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_names.h"
#include "fields/builtin/agent_any_protocol_field_parser.h"
#include "fields/builtin/agent_variable_parser.h"
#include "fields/builtin/common_field_parser.h"
#include "fields/builtin/global_field_parser.h"
#include "fields/empty_field_parser.h"
#include "language/composed_identifier.h"

namespace vorelm {
namespace {

// A parse failure is recorded, but an empty identifier is still returned so the calling test keeps
// running.
ComposedIdentifier identifier(std::string_view text) {
  auto parsed = parse_composed_identifier(text);
  if (!parsed) ADD_FAILURE() << "test identifier does not parse: " << text << ": " << parsed.error().full_text();
  return parsed ? *parsed : ComposedIdentifier{};
}

// An empty key selects the error branch of expect_case. Error texts and causes must then match
// exactly, in order.
struct Case {
  std::string text;                 // parsed as a composed identifier
  std::string key;                  // expected key text, or empty when an error is expected
  std::string error;                // expected outermost message
  std::vector<std::string> causes;  // expected causes of the error
};

// Resolves the last component of `id` with `parser` and compares with the case.
void expect_case(const FieldParser& parser, const ComposedIdentifier& id, const Case& c) {
  // The parser gets the last component as the metric name, along with the whole identifier for its
  // options and any other components.
  auto field = parser.parse(id.parts.back(), id);
  if (c.key.empty()) {
    // If parsing succeeds where it should not, the message shows the key it resolved to.
    ASSERT_FALSE(field) << "resolved to " << (field ? parser.key(*field) : "");
    EXPECT_EQ(field.error().message(), c.error);
    EXPECT_EQ(field.error().causes(), c.causes);
  } else {
    ASSERT_TRUE(field) << field.error().full_text();
    EXPECT_EQ(parser.key(*field), c.key);
  }
}

// ETH gets index 0 and USDC gets index 1, the positions the spot test below checks.
Whitelist eth_usdc() {
  Whitelist whitelist;
  const std::vector<std::string> tokens = {"ETH", "USDC"};
  EXPECT_TRUE(whitelist.extend(tokens));
  return whitelist;
}

// Shared by several tables, since a token not in the whitelist fails with this cause whatever its
// role.
const char* const kNotAllowedWbtc = "Symbol WBTC is not allowed here";

class GlobalParserTest : public testing::TestWithParam<Case> {};

TEST_P(GlobalParserTest, ResolvesClockFields) {
  const Case& c = GetParam();
  expect_case(GlobalFieldParser(), identifier(c.text), c);
}

// Names match case-sensitively. In the mixed case the named leftover a is reported, not the
// positional x.
INSTANTIATE_TEST_SUITE_P(
    Table, GlobalParserTest,
    testing::Values(Case{"current_time", "current_time", "", {}}, Case{"last_update", "last_update", "", {}},
                    Case{"now", "", "Unknown field now", {}},
                    Case{"Current_time", "", "Unknown field Current_time", {}},
                    // The expression grammar allows no options on one component; the
                    // stand-alone identifier parser does, and so does direct use.
                    Case{"current_time:{\"x\"}", "", "Unknown positional parameter 0: x", {}},
                    Case{"last_update:{a=\"1\"}", "", "Unknown named parameter a: 1", {}},
                    Case{"last_update:{\"x\", z=\"1\", a=\"2\"}", "", "Unknown named parameter a: 2", {}},
                    // Other components are not read by the base parser.
                    Case{"whatever.current_time", "current_time", "", {}}), ReadableCaseName());

class CommonParserTest : public testing::TestWithParam<Case> {};

TEST_P(CommonParserTest, ResolvesMarketSpot) {
  const Case& c = GetParam();
  expect_case(CommonFieldParser(eth_usdc()), identifier(c.text), c);
}

// Whether the pair is written by position or by name, the key is always shown with pair=. In a
// duplicate message the named value comes first and the positional one second.
INSTANTIATE_TEST_SUITE_P(
    Table, CommonParserTest,
    testing::Values(
        Case{"common.market_spot:{\"ETH/USDC\"}", "market_spot:{pair=\"ETH/USDC\"}", "", {}},
        Case{"common.market_spot:{pair=\"ETH/USDC\"}", "market_spot:{pair=\"ETH/USDC\"}", "", {}},
        Case{"common.market_spot:{pair = \"USDC/ETH\"}", "market_spot:{pair=\"USDC/ETH\"}", "", {}},
        // A name written twice keeps its last value.
        Case{"common.market_spot:{pair=\"X/Y\", pair=\"ETH/USDC\"}", "market_spot:{pair=\"ETH/USDC\"}", "", {}},
        Case{"common.market_spot", "", "Missing named positional parameter pair (0)", {}},
        Case{"common.market_spot:{}", "", "Missing named positional parameter pair (0)", {}},
        Case{"common.market_spot:{\"ETH/USDC\", pair=\"USDC/ETH\"}", "",
             "Duplicate parameter pair: USDC/ETH and ETH/USDC at position 0", {}},
        Case{"common.market_spot:{\"ETH/WBTC\"}", "", "Error in option pair:", {kNotAllowedWbtc}},
        // The base is looked up first.
        Case{"common.market_spot:{\"WBTC/DAI\"}", "", "Error in option pair:", {kNotAllowedWbtc}},
        Case{"common.market_spot:{\"eth/USDC\"}", "", "Error in option pair:", {"Symbol eth is not allowed here"}},
        Case{"common.market_spot:{\"ETH/ETH\"}", "", "Error in option pair:",
             {"Tokens in token pair ETH/ETH cannot be the same"}},
        Case{"common.market_spot:{\"ETH\"}", "", "Error in option pair:", {"ETH is not a valid token pair"}},
        Case{"common.market_spot:{\"ETH/USDC\", x=\"1\", b=\"2\"}", "", "Unknown named parameter b: 2", {}},
        Case{"common.market_spot:{\"ETH/USDC\", \"x\"}", "", "Unknown positional parameter 1: x", {}},
        Case{"common.market_spot:{pair=\"ETH/USDC\", \"x\"}", "",
             "Duplicate parameter pair: ETH/USDC and x at position 0", {}},
        // Named leftovers are reported before positional ones, conversion before both.
        Case{"common.market_spot:{\"ETH/USDC\", \"x\", z=\"1\"}", "", "Unknown named parameter z: 1", {}},
        Case{"common.market_spot:{\"ETH/WBTC\", b=\"2\"}", "", "Error in option pair:", {kNotAllowedWbtc}},
        // The metric is checked before the options.
        Case{"common.market_spots:{\"x\", y=\"1\"}", "", "Unknown field market_spots", {}},
        Case{"common.Market_spot:{\"ETH/USDC\"}", "", "Unknown field Market_spot", {}}), ReadableCaseName());

// A default-built parser has an empty whitelist, so the first symbol looked up, the base ETH, is
// rejected.
TEST(CommonParser, EmptyWhitelistRejectsEveryPair) {
  const Case c{"common.market_spot:{\"ETH/USDC\"}", "", "Error in option pair:", {"Symbol ETH is not allowed here"}};
  expect_case(CommonFieldParser(), identifier(c.text), c);
}

// Fields compare by resolved indices. USDC/ETH has base USDC at index 1 and quote ETH at index 0,
// so swapping the tokens gives a different field.
TEST(CommonParser, PositionalAndNamedFormsGiveEqualFields) {
  const CommonFieldParser parser(eth_usdc());
  const auto positional = identifier("common.market_spot:{\"USDC/ETH\"}");
  const auto named = identifier("common.market_spot:{pair=\"USDC/ETH\"}");
  const auto reversed = identifier("common.market_spot:{\"ETH/USDC\"}");
  auto a = parser.parse("market_spot", positional);
  auto b = parser.parse("market_spot", named);
  auto c = parser.parse("market_spot", reversed);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_FALSE(*a == *c);
  const auto* spot = a->as<CommonField>();
  ASSERT_NE(spot, nullptr);
  EXPECT_EQ(spot->market_spot().pair.base.position, 1u);
  EXPECT_EQ(spot->market_spot().pair.quote.position, 0u);
}

class AgentAnyProtocolParserTest : public testing::TestWithParam<Case> {};

TEST_P(AgentAnyProtocolParserTest, ResolvesAgentTotals) {
  const Case& c = GetParam();
  expect_case(AgentAnyProtocolFieldParser(eth_usdc()), identifier(c.text), c);
}

// wallet_holdings accepts its token either by name or at position 0. The other metrics here take
// no options.
INSTANTIATE_TEST_SUITE_P(
    Table, AgentAnyProtocolParserTest,
    testing::Values(
        Case{"alice.all.wallet_holdings:{token=\"USDC\"}", "wallet_holdings:{token=\"USDC\"}", "", {}},
        Case{"alice.all.wallet_holdings:{\"ETH\"}", "wallet_holdings:{token=\"ETH\"}", "", {}},
        Case{"alice.all.net_position", "net_position", "", {}},
        Case{"alice.all.total_holding", "total_holding", "", {}}, Case{"alice.all.pnl", "pnl", "", {}},
        Case{"alice.all.total_fees", "total_fees", "", {}},
        Case{"alice.all.total_holdings", "", "Unknown field total_holdings", {}},
        Case{"alice.all.wallet_holdings", "", "Missing named positional parameter token (0)", {}},
        Case{"alice.all.wallet_holdings:{\"ETH\", token=\"USDC\"}", "",
             "Duplicate parameter token: USDC and ETH at position 0", {}},
        Case{"alice.all.wallet_holdings:{\"WBTC\"}", "", "Error in option token:", {kNotAllowedWbtc}},
        Case{"alice.all.wallet_holdings:{\"ETH/USDC\"}", "", "Error in option token:",
             {"[0]: does not match pattern /^[^/]+$/\n"}},
        Case{"alice.all.wallet_holdings:{\"ETH\", \"USDC\"}", "", "Unknown positional parameter 1: USDC", {}},
        // Metrics without options reject any option, the positional one at position 0.
        Case{"alice.all.pnl:{\"x\"}", "", "Unknown positional parameter 0: x", {}},
        Case{"alice.all.net_position:{token=\"ETH\"}", "", "Unknown named parameter token: ETH", {}}), ReadableCaseName());

// With no whitelist, even a well-formed single token fails as an option error with the symbol as
// its cause.
TEST(AgentAnyProtocolParser, EmptyWhitelistRejectsEveryToken) {
  const Case c{"alice.all.wallet_holdings:{\"USDC\"}", "", "Error in option token:",
               {"Symbol USDC is not allowed here"}};
  expect_case(AgentAnyProtocolFieldParser(), identifier(c.text), c);
}

// The field stores a whitelist index, so the key still reads USDC after the whitelist grows.
TEST(AgentAnyProtocolParser, KeyShowsSymbolsAsAdded) {
  // The whitelist grows after the field was made; the index still names the same token.
  AgentAnyProtocolFieldParser parser(eth_usdc());
  auto field = parser.parse("wallet_holdings", identifier("a.all.wallet_holdings:{\"USDC\"}"));
  ASSERT_TRUE(field);
  const std::vector<std::string> more = {"WBTC", "ETH"};
  ASSERT_TRUE(parser.extend_whitelist(more));
  EXPECT_EQ(parser.key(*field), "wallet_holdings:{token=\"USDC\"}");
  // WBTC is added but ETH is already present, so the size goes from 2 to 3, not 4.
  EXPECT_EQ(parser.whitelist().size(), 3u);
}

// Registers the single variable risk for alice only; any other agent has no variables.
AgentVariableParser risk_for_alice() {
  AgentVariableParser parser;
  IdentifierSet variables;
  variables.insert(*types::Identifier::create("risk"));
  EXPECT_TRUE(parser.add_variables(*types::Identifier::create("alice"), variables));
  return parser;
}

class AgentVariableParserTest : public testing::TestWithParam<Case> {};

TEST_P(AgentVariableParserTest, ResolvesDeclaredVariables) {
  const Case& c = GetParam();
  expect_case(risk_for_alice(), identifier(c.text), c);
}

const char* const kThreeParts =
    "Agent variable parser only supports three-part identifiers: <agent>.variables.<name>";

// Two parts, four parts, and a middle part other than variables all give the same shape error.
INSTANTIATE_TEST_SUITE_P(
    Table, AgentVariableParserTest,
    testing::Values(
        Case{"alice.variables.risk", "risk", "", {}},
        Case{"alice.variables.other", "", "Agent alice doesn't possess variable other", {}},
        Case{"bob.variables.risk", "", "Agent bob doesn't possess variable risk", {}},
        Case{"alice.variables.risk:{\"x\"}", "", "Unknown positional parameter 0: x", {}},
        Case{"alice.variables.risk:{\"x\", b=\"1\", a=\"2\"}", "", "Unknown named parameter a: 2", {}},
        // Options are rejected before the shape of the identifier is looked at.
        Case{"alice.risk:{\"x\"}", "", "Unknown positional parameter 0: x", {}},
        Case{"alice.vars.risk", "", kThreeParts, {}}, Case{"variables.risk", "", kThreeParts, {}},
        Case{"x.alice.variables.risk", "", kThreeParts, {}}), ReadableCaseName());

// add_variables fails as a whole: the clash on risk also stops size from being added.
TEST(AgentVariableParser, AddingVariables) {
  AgentVariableParser parser = risk_for_alice();
  const auto alice = *types::Identifier::create("alice");
  IdentifierSet more;
  more.insert(*types::Identifier::create("size"));
  more.insert(*types::Identifier::create("risk"));
  auto clash = parser.add_variables(alice, more);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().message(), "Agent variable 'risk' for agent 'alice' is already registered");
  // Nothing was added by the failing call.
  EXPECT_EQ(parser.variables().at(alice).size(), 1u);

  // Once the clashing name is removed, the same set adds size, and alice holds two variables.
  more.erase(more.find(std::string_view("risk")));
  ASSERT_TRUE(parser.add_variables(alice, more));
  EXPECT_EQ(parser.variables().at(alice).size(), 2u);

  const auto bob = *types::Identifier::create("bob");
  // An agent can be registered with an empty set, and variables() then lists it with no entries.
  ASSERT_TRUE(parser.add_variables(bob, IdentifierSet{}));
  EXPECT_TRUE(parser.variables().at(bob).empty());
}

// The empty parser names the last component as the unknown field, whatever the other components
// say.
TEST(EmptyParser, EveryMetricIsUnknown) {
  for (const char* text : {"common.x", "all.wallet_holdings", "alice.common.market_spot:{\"ETH/USDC\"}"}) {
    const ComposedIdentifier id = identifier(text);
    const Case c{text, "", "Unknown field " + id.parts.back(), {}};
    expect_case(EmptyFieldParser(), id, c);
  }
}

// write_key given a field of a kind the parser does not produce throws InternalFailure instead of
// returning an error.
TEST(BuiltinParsers, FieldOfAnotherKindIsAnInternalFailure) {
  const GlobalField clock(GlobalField::Kind::CurrentTime);
  const AgentVariable variable(*types::Identifier::create("risk"));
  std::string out;
  EXPECT_THROW(CommonFieldParser().write_key(clock, out), InternalFailure);
  EXPECT_THROW(AgentAnyProtocolFieldParser().write_key(clock, out), InternalFailure);
  EXPECT_THROW(AgentVariableParser().write_key(clock, out), InternalFailure);
  EXPECT_THROW(GlobalFieldParser().write_key(variable, out), InternalFailure);
  EXPECT_THROW(EmptyFieldParser().write_key(clock, out), InternalFailure);
}

// The clone keeps its own copy of the whitelist: after the original is extended, the copy still
// holds 2 symbols.
TEST(BuiltinParsers, ClonesAreIndependent) {
  AgentAnyProtocolFieldParser original(eth_usdc());
  std::unique_ptr<FieldParser> copy = original.clone();
  const std::vector<std::string> more = {"WBTC"};
  ASSERT_TRUE(original.extend_whitelist(more));
  ASSERT_NE(copy->as<AgentAnyProtocolFieldParser>(), nullptr);
  EXPECT_EQ(copy->as<AgentAnyProtocolFieldParser>()->whitelist().size(), 2u);
  EXPECT_EQ(copy->type_name(), "AgentAnyProtocolFieldParser");
}

// Field payloads feed the signature bytes: only the payload, no kind marker.
struct ByteSink final : types::HashSink {
  // Collects every byte written, in order, so a whole payload can be compared at once.
  std::vector<unsigned char> bytes;
  void write_bytes(const unsigned char* data, std::size_t size) override { bytes.insert(bytes.end(), data, data + size); }
};

// Writes the value as 8 bytes, least significant first; le64(1), for example, is 01 followed by
// seven 00 bytes.
std::vector<unsigned char> le64(std::uint64_t v) {
  std::vector<unsigned char> out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  return out;
}

std::vector<unsigned char> concat(std::initializer_list<std::vector<unsigned char>> parts) {
  std::vector<unsigned char> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Each expected value is the exact byte sequence the field writes.
TEST(BuiltinFields, HashBytes) {
  struct HashCase {
    std::string name;
    std::shared_ptr<const Field> field;
    std::vector<unsigned char> bytes;
  };
  // Global kinds write one word, 0 or 1, and market_spot writes two words, 2 and 5.
  // wallet_holdings writes a word 0 before index 3, while total_fees writes only the word 4. The
  // variable writes its name's bytes followed by a 0xFF byte.
  const std::vector<HashCase> cases = {
      {"current_time", std::make_shared<GlobalField>(GlobalField::Kind::CurrentTime), le64(0)},
      {"last_update", std::make_shared<GlobalField>(GlobalField::Kind::LastUpdate), le64(1)},
      // One alternative: the pair alone, base then quote.
      {"market_spot", std::make_shared<CommonField>(CommonField::MarketSpot{TokenIdPair{{2}, {5}}}),
       concat({le64(2), le64(5)})},
      {"wallet_holdings",
       std::make_shared<AgentAnyProtocolField>(AgentAnyProtocolField::WalletHoldings{WhitelistIndex{3}}),
       concat({le64(0), le64(3)})},
      {"total_fees", std::make_shared<AgentAnyProtocolField>(AgentAnyProtocolField::TotalFees{}), le64(4)},
      {"variable", std::make_shared<AgentVariable>(*types::Identifier::create("ab")), {'a', 'b', 0xFF}},
  };
  for (const auto& c : cases) {
    ByteSink sink;
    // Each field is wrapped in a DynField and hashed into a fresh sink, so no bytes carry over
    // between cases.
    DynField(c.field).hash_into(sink);
    EXPECT_EQ(sink.bytes, c.bytes) << c.name;
  }
}

}  // namespace
}  // namespace vorelm
