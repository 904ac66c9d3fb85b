// The simulator registry: initial state, keys by identifier or address, adding
// protocols and agents, resolution by number of components, key texts and deep copies.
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
#include "params/simulator_registry.h"

namespace vorelm {
namespace {

// One address in two letter cases; the registry treats them as the same key and keeps the text it
// was first given.
const std::string kUpperAddress = "0xABCDEF0123456789ABCDEF0123456789ABCDEF01";
const std::string kLowerAddress = "0xabcdef0123456789abcdef0123456789abcdef01";
// The report expected when a name does not start with "0x" and is not a valid identifier.
const std::string kIdentifierReport = "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n";

// Names starting with lower-case "0x" are judged as addresses and get this message; "0X..." falls
// through to the identifier check instead.
std::string address_error(std::string_view text) {
  return "The address " + std::string(text) + " should be a valid crypto address (^0x[0-9a-fA-F]{40}$)";
}

// The agent side accepts any protocol and the protocol side is a common parser, each given its own
// whitelist of ETH and USDC. EXPECT rather than ASSERT is used because this helper returns a
// value.
ProtocolRegistryEntry market_entry() {
  Whitelist whitelist;
  const std::vector<std::string> tokens = {"ETH", "USDC"};
  EXPECT_TRUE(whitelist.extend(tokens));
  return ProtocolRegistryEntry(std::make_unique<AgentAnyProtocolFieldParser>(whitelist),
                               std::make_unique<CommonFieldParser>(whitelist));
}

ProtocolRegistryEntry empty_entry() {
  // Both sides parse nothing; used where only the key or duplicate handling matters.
  return ProtocolRegistryEntry(std::make_unique<EmptyFieldParser>(), std::make_unique<EmptyFieldParser>());
}

// Dereferences the created identifier without checking it, so callers must pass valid identifier
// text.
types::Identifier id(std::string_view text) { return *types::Identifier::create(std::string(text)); }

// A registry with the tokens ETH and USDC, the agent alice with the variable risk,
// variables for the undeclared agent carol, and a protocol registered under an
// upper-case address.
SimulatorRegistry filled_registry() {
  SimulatorRegistry registry;
  const std::vector<std::string> tokens = {"ETH", "USDC"};
  // The common parser and the any-protocol parser each hold a separate whitelist, so both are
  // extended.
  EXPECT_TRUE(registry.find_parser<CommonFieldParser>()->extend_whitelist(tokens));
  EXPECT_TRUE(registry.find_parser<AgentAnyProtocolFieldParser>()->extend_whitelist(tokens));
  EXPECT_TRUE(registry.add_agent(id("alice")));
  IdentifierSet risk;
  risk.insert(id("risk"));
  EXPECT_TRUE(registry.find_parser<AgentVariableParser>()->add_variables(id("alice"), risk));
  // carol gets variables without being added as an agent; the resolve table relies on this to show
  // that variables alone do not make an agent.
  EXPECT_TRUE(registry.find_parser<AgentVariableParser>()->add_variables(id("carol"), risk));
  // Registered in upper case; later lookups in lower case must report this text.
  EXPECT_TRUE(registry.add_protocol(kUpperAddress, market_entry()));
  return registry;
}

// A default registry has a global base parser, no agents and three built-in protocols. Each
// built-in is keyed by an identifier and has a fixed pair of parsers whose whitelists and
// variables start empty.
TEST(Registry, InitialState) {
  const SimulatorRegistry registry;
  EXPECT_NE(registry.base_parser().as<GlobalFieldParser>(), nullptr);
  EXPECT_TRUE(registry.agents().empty());
  ASSERT_EQ(registry.protocols().size(), 3u);

  // The expected type names of the agent-side and protocol-side parsers for one built-in key.
  struct Slot {
    std::string key;
    std::string_view agent;
    std::string_view protocol;
  };
  const std::vector<Slot> expected = {
      {"all", AgentAnyProtocolFieldParser::kTypeName, EmptyFieldParser::kTypeName},
      {"variables", AgentVariableParser::kTypeName, EmptyFieldParser::kTypeName},
      {"common", EmptyFieldParser::kTypeName, CommonFieldParser::kTypeName},
  };
  for (const Slot& slot : expected) {
    const RegisteredProtocol* entry = registry.get_protocol(slot.key);
    ASSERT_NE(entry, nullptr) << slot.key;
    // Built-in keys are identifiers, not addresses, so identifier() must be set.
    EXPECT_NE(entry->key.identifier(), nullptr) << slot.key;
    EXPECT_EQ(entry->key.text(), slot.key);
    EXPECT_EQ(entry->entry.agent->type_name(), slot.agent) << slot.key;
    EXPECT_EQ(entry->entry.protocol->type_name(), slot.protocol) << slot.key;
  }
  const auto* any = registry.find_parser<AgentAnyProtocolFieldParser>();
  const auto* common = registry.find_parser<CommonFieldParser>();
  const auto* variables = registry.find_parser<AgentVariableParser>();
  ASSERT_TRUE(any && common && variables);
  EXPECT_TRUE(any->whitelist().empty());
  EXPECT_TRUE(common->whitelist().empty());
  EXPECT_TRUE(variables->variables().empty());
  // find_parser searches only the protocol entries, so the base parser is not found through it.
  EXPECT_EQ(registry.find_parser<GlobalFieldParser>(), nullptr);  // the base parser is not an entry
}

// Covers malformed addresses, invalid identifiers, a duplicate of a built-in or an earlier name,
// and one address in another letter case. Each failure must carry exactly one message and no
// causes.
TEST(Registry, AddProtocolErrors) {
  struct Case {
    std::string name;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"0xAbC", address_error("0xAbC")},
      {"0x", address_error("0x")},
      {"0x_pool", address_error("0x_pool")},
      {"0X" + kUpperAddress.substr(2), kIdentifierReport},
      {"my-pool", kIdentifierReport},
      {"", kIdentifierReport},
      {"1pool", kIdentifierReport},
      {"common", "Protocol already exists common"},
      {"all", "Protocol already exists all"},
      {"pool", "Protocol already exists pool"},
      // Same 20 bytes in another letter case: the stored key's text is reported.
      {kLowerAddress, "Protocol already exists " + kUpperAddress},
      {kUpperAddress, "Protocol already exists " + kUpperAddress},
  };
  SimulatorRegistry registry;
  ASSERT_TRUE(registry.add_protocol("pool", empty_entry()));
  ASSERT_TRUE(registry.add_protocol(kUpperAddress, empty_entry()));
  for (const Case& c : cases) {
    auto added = registry.add_protocol(c.name, empty_entry());
    // The assertion stops the case before error() is read on a result that did not fail.
    ASSERT_FALSE(added) << c.name;
    EXPECT_EQ(added.error().message(), c.error) << c.name;
    EXPECT_FALSE(added.error().has_causes()) << c.name;
  }
  // Failed additions add nothing: three built-ins plus "pool" and the address make five.
  EXPECT_EQ(registry.protocols().size(), 5u);
  // "Pool" is another identifier: case matters for identifiers, not for addresses.
  EXPECT_TRUE(registry.add_protocol("Pool", empty_entry()));
}

// A lookup by address ignores letter case and returns the stored entry, whose key text is the
// registered spelling.
TEST(Registry, AddressKeysMatchWhateverTheCase) {
  SimulatorRegistry registry;
  ASSERT_TRUE(registry.add_protocol(kUpperAddress, empty_entry()));
  const std::string mixed = "0xAbCdEf0123456789aBcDeF0123456789AbCdEf01";
  for (const std::string& name : {kUpperAddress, kLowerAddress, mixed}) {
    const RegisteredProtocol* entry = registry.get_protocol(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->key.text(), kUpperAddress);
  }
  // Differs from the registered address only in its last digit, so it must not match.
  EXPECT_EQ(registry.get_protocol("0xABCDEF0123456789ABCDEF0123456789ABCDEF02"), nullptr);
  EXPECT_EQ(registry.get_protocol("0xAbC"), nullptr);  // an invalid name is simply not found
  EXPECT_EQ(registry.get_protocol("no-such"), nullptr);
}

TEST(Registry, Agents) {
  SimulatorRegistry registry;
  // Agents are keyed by identifier; a second add of the same one fails with a message naming it.
  ASSERT_TRUE(registry.add_agent(id("a1")));
  ASSERT_TRUE(registry.add_agent(id("a2")));
  auto again = registry.add_agent(id("a1"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "Agent already exists a1");
  EXPECT_EQ(registry.agents().size(), 2u);
  EXPECT_TRUE(registry.contains_agent("a2"));
  // Agent lookup by text is case sensitive, unlike address lookup.
  EXPECT_FALSE(registry.contains_agent("A2"));
  EXPECT_FALSE(registry.contains_agent("a3"));
  EXPECT_FALSE(registry.contains_agent(""));
}

struct ResolveCase {
  std::string text;
  // An empty key marks an error case; then only the error message is compared.
  std::string key;  // expected key text, empty when an error is expected
  std::string error;
};

class ResolveTest : public testing::TestWithParam<ResolveCase> {};

// Each case parses the text, resolves it against filled_registry and, on success, checks that
// field_name rebuilds the canonical key text.
TEST_P(ResolveTest, KeyTextOrLookupError) {
  const ResolveCase& c = GetParam();
  const SimulatorRegistry registry = filled_registry();
  auto identifier = parse_composed_identifier(c.text);
  ASSERT_TRUE(identifier) << identifier.error().full_text();
  auto field = registry.resolve(*identifier);
  if (c.key.empty()) {
    // The streamed message is evaluated only when the assertion fails, that is when resolve
    // unexpectedly succeeded, so dereferencing the field there is valid.
    ASSERT_FALSE(field) << *registry.field_name(*field);
    EXPECT_EQ(field.error().message(), c.error);
  } else {
    // Here error() is read only if resolution failed, which is the failure being reported.
    ASSERT_TRUE(field) << field.error().message();
    auto key = registry.field_name(*field);
    ASSERT_TRUE(key) << key.error().full_text();
    EXPECT_EQ(*key, c.key);
  }
}

// Key texts are canonical: positional options become named ones (pair=, token=) and a leading @ is
// dropped. Two parts mean protocol.field and three mean agent.protocol.field; four parts are
// rejected, echoing the options with the positional one first and the named ones sorted. Lookup
// failures of agents and protocols give bare messages, while parser failures carry the "Error
// parsing field:" prefix. Common fields are not reachable under an agent, and "all" fields only
// under one.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolveTest,
    testing::Values(
        ResolveCase{"current_time", "current_time", ""}, ResolveCase{"last_update", "last_update", ""},
        ResolveCase{"x", "", "Error parsing field: Unknown field x"},
        ResolveCase{"common.market_spot:{\"ETH/USDC\"}", "common.market_spot:{pair=\"ETH/USDC\"}", ""},
        ResolveCase{"@common.market_spot:{pair=\"USDC/ETH\"}", "common.market_spot:{pair=\"USDC/ETH\"}", ""},
        // Only the outermost message of the parser's error is kept.
        ResolveCase{"common.market_spot:{\"ETH/WBTC\"}", "", "Error parsing field: Error in option pair:"},
        ResolveCase{"common.x", "", "Error parsing field: Unknown field x"},
        ResolveCase{"all.wallet_holdings", "", "Error parsing field: Unknown field wallet_holdings"},
        ResolveCase{"variables.risk", "", "Error parsing field: Unknown field risk"},
        ResolveCase{"alice.common.market_spot", "", "Error parsing field: Unknown field market_spot"},
        ResolveCase{"alice.all.wallet_holdings:{token=\"USDC\"}", "alice.all.wallet_holdings:{token=\"USDC\"}", ""},
        ResolveCase{"alice.all.pnl", "alice.all.pnl", ""},
        ResolveCase{"alice.all.wallet_holdings:{\"WBTC\"}", "", "Error parsing field: Error in option token:"},
        ResolveCase{"alice.variables.risk", "alice.variables.risk", ""},
        ResolveCase{"alice.variables.other", "", "Error parsing field: Agent alice doesn't possess variable other"},
        // carol has variables but was never declared as an agent.
        ResolveCase{"carol.variables.risk", "", "Unknown agent carol"},
        ResolveCase{"nosuch.metric", "", "Unknown protocol nosuch"},
        ResolveCase{"0x0000000000000000000000000000000000000001.metric", "",
                    "Unknown protocol 0x0000000000000000000000000000000000000001"},
        // The agent is tested before the protocol.
        ResolveCase{"bob.pool.net_position", "", "Unknown agent bob"},
        ResolveCase{"bob.all.pnl", "", "Unknown agent bob"},
        ResolveCase{"alice.nosuch.pnl", "", "Unknown protocol nosuch"},
        ResolveCase{"a.b.c.d", "", "Invalid identifier a.b.c.d"},
        ResolveCase{"a.b.c.d:{z=\"1\", \"p\", a=\"2\"}", "", "Invalid identifier a.b.c.d:{\"p\", a=\"2\", z=\"1\"}"},
        // A protocol registered under an address, referenced in lower case, keeps the
        // registered text in its key.
        ResolveCase{kLowerAddress + ".market_spot:{\"ETH/USDC\"}",
                    kUpperAddress + ".market_spot:{pair=\"ETH/USDC\"}", ""},
        ResolveCase{"alice." + kLowerAddress + ".wallet_holdings:{\"ETH\"}",
                    "alice." + kUpperAddress + ".wallet_holdings:{token=\"ETH\"}", ""}), ReadableCaseName());

// A resolved field holds the registered key texts of its protocol and agent, not the spelling used
// in the query.
TEST(Registry, ResolvedFieldsCarryRegisteredValues) {
  const SimulatorRegistry registry = filled_registry();
  auto field = registry.resolve(*parse_composed_identifier("alice." + kLowerAddress + ".pnl"));
  ASSERT_TRUE(field);
  ASSERT_NE(field->protocol(), nullptr);
  EXPECT_EQ(field->protocol()->text(), kUpperAddress);
  ASSERT_NE(field->agent(), nullptr);
  EXPECT_EQ(field->agent()->text(), "alice");
  // The test pins which alternative of the field's value variant this agent-and-protocol field
  // uses.
  EXPECT_EQ(field->value.index(), 2u);

  // Option order and positional versus named forms do not matter.
  auto a = registry.resolve(*parse_composed_identifier(kUpperAddress + ".market_spot:{\"ETH/USDC\"}"));
  auto b = registry.resolve(*parse_composed_identifier(kLowerAddress + ".market_spot:{pair=\"ETH/USDC\"}"));
  ASSERT_TRUE(a && b);
  // Fields that resolve to the same thing must compare equal and hash equally, so they can serve
  // as map keys.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(std::hash<SimulationField>()(*a), std::hash<SimulationField>()(*b));
}

// Naming a field against a registry that lacks its protocol fails with a message instead of
// producing text.
TEST(Registry, FieldNameOfAFieldFromOtherParameters) {
  SimulatorRegistry with_pool;
  ASSERT_TRUE(with_pool.add_protocol("pool", market_entry()));
  auto field = with_pool.resolve(*parse_composed_identifier("pool.market_spot:{\"ETH/USDC\"}"));
  ASSERT_TRUE(field);
  const SimulatorRegistry without_pool;
  auto name = without_pool.field_name(*field);
  ASSERT_FALSE(name);
  EXPECT_EQ(name.error().message(), "Protocol pool is not registered in these parameters");
}

// Pointers from find_parser are taken before forty more entries of the same parser kinds are
// added; the test expects them to stay equal afterwards, so lookup keeps returning the built-in
// entries.
TEST(Registry, FindParserIsStable) {
  SimulatorRegistry registry;
  const auto* common = registry.find_parser<CommonFieldParser>();
  const auto* any = registry.find_parser<AgentAnyProtocolFieldParser>();
  const auto* variables = registry.find_parser<AgentVariableParser>();
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(registry.add_protocol("p" + std::to_string(i), market_entry()));
  }
  // Entries of the same kinds added later do not shadow the built-in ones.
  EXPECT_EQ(registry.find_parser<CommonFieldParser>(), common);
  EXPECT_EQ(registry.find_parser<AgentAnyProtocolFieldParser>(), any);
  EXPECT_EQ(registry.find_parser<AgentVariableParser>(), variables);
}

// Copy construction and copy assignment must duplicate the parsers and every list, so later
// changes to the original do not reach the copy.
TEST(Registry, CopyIsDeep) {
  SimulatorRegistry original = filled_registry();
  const SimulatorRegistry copy = original;
  // Distinct addresses show that the parsers themselves were cloned, not shared.
  EXPECT_NE(&copy.base_parser(), &original.base_parser());
  EXPECT_NE(copy.find_parser<CommonFieldParser>(), original.find_parser<CommonFieldParser>());

  const std::vector<std::string> more = {"WBTC"};
  ASSERT_TRUE(original.find_parser<CommonFieldParser>()->extend_whitelist(more));
  ASSERT_TRUE(original.add_agent(id("bob")));
  ASSERT_TRUE(original.add_protocol("pool", market_entry()));
  IdentifierSet size;
  size.insert(id("size"));
  ASSERT_TRUE(original.find_parser<AgentVariableParser>()->add_variables(id("alice"), size));

  // After the original is changed, the copy still has two tokens, one agent, four protocols (three
  // built-ins plus the address) and one variable for alice.
  EXPECT_EQ(copy.find_parser<CommonFieldParser>()->whitelist().size(), 2u);
  EXPECT_EQ(copy.agents().size(), 1u);
  EXPECT_FALSE(copy.contains_agent("bob"));
  EXPECT_EQ(copy.get_protocol("pool"), nullptr);
  EXPECT_EQ(copy.protocols().size(), 4u);
  EXPECT_EQ(copy.find_parser<AgentVariableParser>()->variables().at(id("alice")).size(), 1u);
  // The copy still resolves and names fields by itself.
  auto field = copy.resolve(*parse_composed_identifier(kLowerAddress + ".market_spot:{\"USDC/ETH\"}"));
  ASSERT_TRUE(field);
  EXPECT_EQ(*copy.field_name(*field), kUpperAddress + ".market_spot:{pair=\"USDC/ETH\"}");

  // Assignment copies deeply as well.
  SimulatorRegistry assigned;
  // Taken after bob and "pool" were added to the original, so the assigned registry must include
  // them but not a later addition.
  assigned = original;
  ASSERT_TRUE(original.add_agent(id("dave")));
  EXPECT_FALSE(assigned.contains_agent("dave"));
  EXPECT_TRUE(assigned.contains_agent("bob"));
}

}  // namespace
}  // namespace vorelm
