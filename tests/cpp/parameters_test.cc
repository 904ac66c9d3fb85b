// The parameters builder: add_common, add_agents, add_agent_variables, custom function
// storage and sealing, with every message and the rule that a failing call changes
// nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fields/builtin/agent_any_protocol_field_parser.h"
#include "fields/builtin/agent_variable_parser.h"
#include "fields/builtin/common_field_parser.h"
#include "fields/builtin/global_field_parser.h"
#include "fields/empty_field_parser.h"
#include "language/composed_identifier.h"
#include "params/parameters.h"
#include "params/sealed_parameters.h"

namespace vorelm {
namespace {

using Texts = std::vector<std::string>;

// The exact report for a token the symbol pattern refuses, meaning an empty one or one holding a
// slash. It reads [0] even when the bad token is not first in the list.
const std::string kSymbolReport = "[0]: does not match pattern /^[^/]+$/\n";
// The report for a name that is not an identifier: it must start with a letter or underscore and
// go on with letters, digits and underscores, so 1a, a-b and the empty name all fail.
const std::string kIdentifierReport = "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n";
const UtcInstant kStart{1'704'067'200, 0};  // 2024-01-01T00:00:00Z

// Collects the whitelist's symbol texts in the order the whitelist yields them. The tests expect
// insertion order with duplicates dropped.
Texts symbols_of(const Whitelist& whitelist) {
  Texts out;
  for (const auto& symbol : whitelist.symbols()) out.emplace_back(symbol.text());
  return out;
}

// Reads the common whitelist through the registry. The dereference assumes a CommonFieldParser is
// registered, as it is in a default Parameters.
Texts common_tokens(const Parameters& parameters) {
  return symbols_of(parameters.registry().find_parser<CommonFieldParser>()->whitelist());
}

// The same for the agent-any protocol whitelist, which add_common fills alongside the common one.
Texts agent_tokens(const Parameters& parameters) {
  return symbols_of(parameters.registry().find_parser<AgentAnyProtocolFieldParser>()->whitelist());
}

Texts agents_of(const Parameters& parameters) {
  Texts out;
  for (const auto& agent : parameters.registry().agents()) out.emplace_back(agent.text());
  return out;
}

// The variables of `agent`, sorted; nullopt when the agent has no entry.
std::optional<Texts> variables_of(const Parameters& parameters, std::string_view agent) {
  // Looks the agent up by name in the AgentVariableParser's map. An agent stored with an empty set
  // still has an entry, so it yields an empty list rather than nullopt.
  const auto& variables = parameters.registry().find_parser<AgentVariableParser>()->variables();
  auto found = variables.find(agent);
  if (found == variables.end()) return std::nullopt;
  Texts out;
  for (const auto& name : found->second) out.emplace_back(name.text());
  return out;
}

// Checks both the top message and the list of causes. The default empty list means a message-only
// error must carry no causes at all.
void expect_error(const Result<void>& result, std::string_view message, const Texts& causes = {}) {
  ASSERT_FALSE(result) << "expected: " << message;
  EXPECT_EQ(result.error().message(), message);
  EXPECT_EQ(result.error().causes(), causes);
}

// A fresh builder holds only its start date, three built-in protocols and a GlobalFieldParser as
// base parser, with no agents and no custom functions.
TEST(Parameters, InitialState) {
  const Parameters parameters(kStart);
  EXPECT_EQ(parameters.start_date(), kStart);
  EXPECT_TRUE(parameters.custom_functions().empty());
  EXPECT_TRUE(parameters.registry().agents().empty());
  EXPECT_EQ(parameters.registry().protocols().size(), 3u);
  EXPECT_NE(parameters.registry().base_parser().as<GlobalFieldParser>(), nullptr);
}

// add_common drops duplicates within and across calls and keeps first-seen order. It compares case
// by case, so eth is added after ETH, and an empty list is accepted without change.
TEST(Parameters, AddCommonFillsBothWhitelists) {
  Parameters parameters(kStart);
  ASSERT_TRUE(parameters.add_common(Texts{"ETH", "USDC", "ETH"}));
  EXPECT_EQ(common_tokens(parameters), (Texts{"ETH", "USDC"}));
  EXPECT_EQ(agent_tokens(parameters), (Texts{"ETH", "USDC"}));
  ASSERT_TRUE(parameters.add_common(Texts{"USDC", "WBTC", "eth"}));
  EXPECT_EQ(common_tokens(parameters), (Texts{"ETH", "USDC", "WBTC", "eth"}));
  EXPECT_EQ(agent_tokens(parameters), (Texts{"ETH", "USDC", "WBTC", "eth"}));
  ASSERT_TRUE(parameters.add_common(Texts{}));
  EXPECT_EQ(common_tokens(parameters).size(), 4u);
}

// Every token is checked before any is added. In DAI, A/B, C even the valid DAI is not stored, and
// both whitelists keep only ETH.
TEST(Parameters, AddCommonRejectsBeforeAdding) {
  for (const Texts& tokens : {Texts{"DAI", ""}, Texts{"ETH/USDC"}, Texts{"DAI", "A/B", "C"}}) {
    Parameters parameters(kStart);
    ASSERT_TRUE(parameters.add_common(Texts{"ETH"}));
    expect_error(parameters.add_common(tokens), kSymbolReport);
    EXPECT_EQ(common_tokens(parameters), Texts{"ETH"});
    EXPECT_EQ(agent_tokens(parameters), Texts{"ETH"});
  }
}

// add_agents, unlike add_common, stores agents one at a time and stops at the first bad one. a1
// and a2 stay after the repeated a1, and a4 stays while a5, after the invalid 1a, is never
// reached.
TEST(Parameters, AddAgentsKeepsThoseBeforeAFailure) {
  Parameters parameters(kStart);
  expect_error(parameters.add_agents(Texts{"a1", "a2", "a1"}), "Agent already exists a1");
  EXPECT_EQ(agents_of(parameters), (Texts{"a1", "a2"}));
  ASSERT_TRUE(parameters.add_agents(Texts{"a3"}));
  EXPECT_EQ(agents_of(parameters), (Texts{"a1", "a2", "a3"}));
  expect_error(parameters.add_agents(Texts{"a4", "1a", "a5"}), kIdentifierReport);
  EXPECT_EQ(agents_of(parameters), (Texts{"a1", "a2", "a3", "a4"}));
  expect_error(parameters.add_agents(Texts{"a2"}), "Agent already exists a2");
}

// Duplicates inside one call collapse, but a variable stored by an earlier call rejects the whole
// call, so z is not added alongside the refused x.
TEST(Parameters, AddAgentVariables) {
  Parameters parameters(kStart);
  ASSERT_TRUE(parameters.add_agent_variables("a1", Texts{"x", "x"}));
  EXPECT_EQ(variables_of(parameters, "a1"), Texts{"x"});
  ASSERT_TRUE(parameters.add_agent_variables("a1", Texts{"y"}));
  EXPECT_EQ(variables_of(parameters, "a1"), (Texts{"x", "y"}));
  expect_error(parameters.add_agent_variables("a1", Texts{"z", "x"}),
               "Agent variable 'x' for agent 'a1' is already registered");
  EXPECT_EQ(variables_of(parameters, "a1"), (Texts{"x", "y"}));

  // The agent need not be declared; an empty list stores an empty set.
  ASSERT_TRUE(parameters.add_agent_variables("a2", Texts{}));
  // The empty list still creates an entry for a2, read back as an empty list. Registering
  // variables does not declare the agent.
  EXPECT_EQ(variables_of(parameters, "a2"), Texts{});
  EXPECT_TRUE(agents_of(parameters).empty());
}

// Each case runs on a fresh builder and must leave the variables map empty. An invalid agent name
// or any invalid variable stores nothing, not even ok listed before b-c.
TEST(Parameters, AddAgentVariablesMessages) {
  struct Case {
    std::string agent;
    Texts variables;
    std::string message;
    Texts causes;
  };
  // The variable message puts the name between two spaces, so an empty name leaves a double space.
  const std::vector<Case> cases = {
      {"1a", {"x"}, "Invalid agent name", {kIdentifierReport}},
      {"", {}, "Invalid agent name", {kIdentifierReport}},
      // The agent name is checked before the variables.
      {"a-b", {"b-c"}, "Invalid agent name", {kIdentifierReport}},
      {"a1", {"ok", "b-c", "7"}, "Variable b-c is not a valid identifier", {kIdentifierReport}},
      {"a1", {""}, "Variable  is not a valid identifier", {kIdentifierReport}},
  };
  for (const Case& c : cases) {
    Parameters parameters(kStart);
    expect_error(parameters.add_agent_variables(c.agent, c.variables), c.message, c.causes);
    EXPECT_TRUE(parameters.registry().find_parser<AgentVariableParser>()->variables().empty()) << c.message;
  }
}

// Builds registries lacking built-in parsers to see which check each call makes first. bare has
// only the global base parser; only_agent_any adds the agent-any parser under the protocol name
// all.
TEST(Parameters, MissingBuiltinParsers) {
  const auto bare = [] { return SimulatorRegistry(std::make_unique<GlobalFieldParser>()); };
  const auto only_agent_any = [&] {
    SimulatorRegistry registry = bare();
    EXPECT_TRUE(registry.add_protocol("all", ProtocolRegistryEntry(std::make_unique<AgentAnyProtocolFieldParser>(),
                                                                   std::make_unique<EmptyFieldParser>())));
    return registry;
  };
  {
    // With neither parser present, add_common names the agent-any parser and not the common one,
    // so that lookup comes first.
    Parameters parameters(kStart, {}, bare());
    expect_error(parameters.add_common(Texts{"ETH"}), "AgentAnyProtocolFieldParser cannot be missing, big bug happened");
    expect_error(parameters.add_agent_variables("a", Texts{"x"}),
                 "AgentVariableParser cannot be missing, big bug happened");
  }
  {
    Parameters parameters(kStart, {}, only_agent_any());
    // A bad token is reported before the missing parser, and a missing parser before
    // anything changes: the whitelist that exists stays empty.
    expect_error(parameters.add_common(Texts{"A/B"}), kSymbolReport);
    // With the agent-any parser present but no common parser, the call fails before touching the
    // whitelist it could have filled.
    expect_error(parameters.add_common(Texts{"ETH"}), "CommonFieldParser cannot be missing, big bug happened");
    EXPECT_TRUE(agent_tokens(parameters).empty());
  }
}

// Builds a custom function with no arguments whose single statement returns the literal. The text
// must parse, since the result of from_text is dereferenced unchecked.
CustomFunction returning(std::string name, std::string_view value) {
  CustomFunction function{std::move(name), {}, {}, {}};
  function.statements.push_back(Statement(Statement::Return{NumExpr(NumExpr::Literal{*Number::from_text(value)})}));
  return function;
}

// A second function under a taken name is refused and the first stays stored. Looking up an
// unknown name gives a null pointer.
TEST(Parameters, CustomFunctionNamesAreUnique) {
  Parameters parameters(kStart);
  ASSERT_TRUE(parameters.add_checked_custom_function(returning("double", "2")));
  expect_error(parameters.add_checked_custom_function(returning("double", "3")), "Function 'double' already registered");
  ASSERT_NE(parameters.find_custom_function("double"), nullptr);
  EXPECT_EQ(*parameters.find_custom_function("double"), returning("double", "2"));
  EXPECT_EQ(parameters.find_custom_function("triple"), nullptr);
}

TEST(Parameters, SealedCopyDoesNotFollowTheBuilder) {
  Parameters builder(kStart);
  ASSERT_TRUE(builder.add_common(Texts{"ETH", "USDC"}));
  ASSERT_TRUE(builder.add_agents(Texts{"alice"}));
  ASSERT_TRUE(builder.add_agent_variables("alice", Texts{"risk"}));
  const SealedParameters sealed = builder.seal();
  // Sealing twice without changes in between gives equal signatures, so the signature follows the
  // content and not the act of sealing.
  const SealedParameters again = builder.seal();
  EXPECT_EQ(sealed.signature(), again.signature());

  ASSERT_TRUE(builder.add_common(Texts{"WBTC"}));
  ASSERT_TRUE(builder.add_agents(Texts{"bob"}));
  ASSERT_TRUE(builder.add_agent_variables("alice", Texts{"size"}));
  // The builder's registry can still be changed through registry() after sealing; the sealed copy
  // sees none of it.
  ASSERT_TRUE(builder.registry().add_protocol(
      "pool", ProtocolRegistryEntry(std::make_unique<EmptyFieldParser>(), std::make_unique<EmptyFieldParser>())));
  // Agents, tokens, variables and protocols are not covered by the signature.
  EXPECT_EQ(builder.seal().signature(), sealed.signature());
  // A custom function, unlike the changes above, does change the signature.
  ASSERT_TRUE(builder.add_checked_custom_function(returning("f", "1")));
  EXPECT_NE(builder.seal().signature(), sealed.signature());

  // The sealed copy shows the state at sealing time: ETH and USDC only, alice with risk but not
  // size, no pool protocol and no custom function.
  const Parameters& frozen = sealed.parameters();
  EXPECT_EQ(common_tokens(frozen), (Texts{"ETH", "USDC"}));
  EXPECT_EQ(agent_tokens(frozen), (Texts{"ETH", "USDC"}));
  EXPECT_EQ(agents_of(frozen), Texts{"alice"});
  EXPECT_EQ(variables_of(frozen, "alice"), Texts{"risk"});
  EXPECT_EQ(frozen.registry().get_protocol("pool"), nullptr);
  EXPECT_TRUE(frozen.custom_functions().empty());
  EXPECT_EQ(frozen.start_date(), kStart);

  // The sealed registry resolves by itself.
  auto field = frozen.registry().resolve(*parse_composed_identifier("alice.all.wallet_holdings:{\"USDC\"}"));
  ASSERT_TRUE(field);
  EXPECT_EQ(*frozen.registry().field_name(*field), "alice.all.wallet_holdings:{token=\"USDC\"}");
  EXPECT_FALSE(frozen.registry().resolve(*parse_composed_identifier("bob.all.pnl")));
}

TEST(SealedParameters, SignatureCheckAndRendering) {
  const SealedParameters sealed = Parameters(kStart).seal();
  EXPECT_TRUE(sealed.check_signature(sealed.signature()));
  // XOR with 1 flips the lowest bit, so the signature passed in surely differs from the real one.
  auto refused = sealed.check_signature(Signature{sealed.signature().value ^ 1});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Invalid parameter signature; parameters could be corrupted");

  // A stored signature is kept as read.
  const SealedParameters stored(Parameters(kStart), Signature{0xABCull});
  EXPECT_EQ(stored.signature().value, 0xABCull);
  const std::string text = stored.describe();
  // describe starts with a fixed prefix and ends with the signature in upper-case hex without a
  // prefix. The rendering of the parameters in between is not checked.
  EXPECT_EQ(text.rfind("SealedParameters { internal: ", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with(", signature: ABC }")) << text;
}

}  // namespace
}  // namespace vorelm
