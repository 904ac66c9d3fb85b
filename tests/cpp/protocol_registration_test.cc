// Registering protocols on a builder: the order of the steps and their messages, the
// singleton and reserved names, and that a failing call leaves the registry unchanged.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "case_names.h"
#include "fields/config/config_field_parser.h"
#include "params/parameters.h"
#include "params/protocol_registration.h"

namespace vorelm {
namespace {

// Tests adding protocols to a Parameters registry, both built-in ones through add_builtin_protocol
// and described ones through add_protocol_json or add_protocol_yaml. The failure suite pins the
// order of checks: parameter texts, then the description, reserved words, binding values to
// components, the name's identifier or address form, and finally duplicates. Each failure case
// checks the message, its causes, and that the registered names are unchanged. registered_names
// and whitelist_of read the registry back. The success tests cover singleton names, lending
// markets, parameter syntaxes and token order.
const std::string kAddress = "0x00000000219ab540356cBB839Cbe05303d7705Fa";

// A description with a whitelist and one token metric, in both syntaxes.
const std::string kJsonDescription =
    R"({"name": "Pool", "components": ["Whitelist<Token>"], "protocol_metrics": [{"symbol": "volume",)"
    R"( "parameters": [{"name": "token", "type": "Token", "optional_name": true}]}]})";
// YAML twin of kJsonDescription. It is also fed to the JSON reader to produce a JSON syntax error.
const std::string kYamlDescription =
    "name: Pool\ncomponents: [Whitelist<Token>]\n"
    "protocol_metrics: [{symbol: volume, parameters: [{name: token, type: Token, optional_name: true}]}]\n";

// Keys come in registry order. A fresh Parameters already lists all, variables and common before
// any addition, as the lending-market test shows.
std::vector<std::string> registered_names(const Parameters& parameters) {
  std::vector<std::string> names;
  for (const RegisteredProtocol& entry : parameters.registry().protocols()) names.emplace_back(entry.key.text());
  return names;
}

// Returns marker texts instead of failing, so a missing entry, another parser kind or an absent
// whitelist shows up as a mismatch in EXPECT_EQ. agent selects the entry's agent parser; otherwise
// the protocol parser is used.
std::vector<std::string> whitelist_of(const Parameters& parameters, std::string_view name, bool agent = false) {
  const RegisteredProtocol* entry = parameters.registry().get_protocol(name);
  if (entry == nullptr) return {"<not registered>"};
  const FieldParser& parser = agent ? *entry->entry.agent : *entry->entry.protocol;
  const ConfigFieldParser* config = parser.as<ConfigFieldParser>();
  if (config == nullptr) return {"<not a ConfigFieldParser>"};
  if (config->whitelist() == nullptr) return {"<no whitelist>"};
  std::vector<std::string> symbols;
  for (const auto& symbol : config->whitelist()->symbols()) symbols.push_back(symbol.str());
  return symbols;
}

// Turns string literals into the std::string vectors that texts, causes and whitelists are
// compared against.
std::vector<std::string> texts(std::initializer_list<const char*> items) { return {items.begin(), items.end()}; }

// The span points into the initializer_list, so it is valid only for the duration of this call.
Result<void> add_builtin(Parameters& parameters, BuiltinProtocol protocol, std::string_view name,
                         std::initializer_list<std::string_view> tokens) {
  return add_builtin_protocol(parameters, protocol, name, std::span(tokens.begin(), tokens.size()));
}

// A market as its Python method takes it: (symbol, anything) pairs, under no name of its own.
Result<void> add_market(Parameters& parameters, BuiltinProtocol protocol,
                        const std::vector<std::pair<std::string, std::optional<std::string>>>& pairs) {
  // Only the first element of each pair reaches the library. Second values such as "anything",
  // "again" or "x" never affect the result.
  std::vector<std::string_view> symbols;
  for (const auto& pair : pairs) symbols.push_back(pair.first);
  // The lending tests show the market registered under its singleton name, such as aave_v3,
  // whatever name is passed here.
  return add_builtin_protocol(parameters, protocol, "ignored", symbols);
}

// ---- failures: message, causes, and no change ------------------------------------------

struct FailureCase {
  // Not used by the test body.
  std::string label;
  // Gets the Parameters already holding "taken" and makes the one registration call under test.
  std::function<Result<void>(Parameters&)> call;
  // Expected top-level message, compared with message(), so no position suffix is involved.
  std::string message;
  // Expected cause texts in order; empty when the message stands alone.
  std::vector<std::string> causes;
};

// Has no members of its own; each instantiation runs one FailureCase.
class RegistrationFailures : public testing::TestWithParam<FailureCase> {};

// Every case starts with "taken" registered, so the duplicate cases have something to collide
// with. The names are captured before the call and compared after it to show a failed call
// registers nothing.
TEST_P(RegistrationFailures, ReportTheFirstFailingStepAndChangeNothing) {
  Parameters parameters(UtcInstant{});
  ASSERT_TRUE(add_builtin(parameters, BuiltinProtocol::UniswapV2, "taken", {"ETH", "USDC"}));
  const std::vector<std::string> before = registered_names(parameters);
  const FailureCase& c = GetParam();
  auto result = c.call(parameters);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), c.message);
  EXPECT_EQ(result.error().causes(), c.causes);
  EXPECT_EQ(registered_names(parameters), before);
}

// The identifier pattern report; its trailing newline is part of the text and must match.
const char* const kIdentifierReport = "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n";

// Each group in this list proves a check runs before a later one. curve_common_with_bad_tokens has
// a reserved name and the token A/B, which would fail binding; the reserved word is reported.
// binding_before_name has an invalid name, but the Token pattern failure on A/B comes first.
// described_variables names the description's Pool rather than the requested name, and its
// parameter 7 is never bound.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationFailures,
    testing::Values(
        // Parameter texts are read first, in order, each as one complete document.
        FailureCase{"json_bare_word",
                    [](Parameters& p) { return add_protocol_json(p, kJsonDescription, "pool", texts({"USDC"})); },
                    "Failed to parse metric name config parameter at index 0 for protocol pool",
                    {"expected value at line 1 column 1"}},
        FailureCase{"yaml_unclosed_list_before_bad_description",
                    [](Parameters& p) {
                      // The description is malformed YAML too, yet the error names parameter index
                      // 1. Parameter texts are therefore read before the description, and index 0,
                      // [USDC], passes.
                      return add_protocol_yaml(p, "not: [a description", "pool", texts({"[USDC]", "[USDC, WETH"}));
                    },
                    "Failed to parse metric name config parameter at index 1 for protocol pool",
                    {"did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at line 1 "
                     "column 1"}},
        FailureCase{"json_trailing_text",
                    [](Parameters& p) { return add_protocol_json(p, kJsonDescription, "pool", texts({"[\"A\"] x"})); },
                    "Failed to parse metric name config parameter at index 0 for protocol pool",
                    {"trailing characters at line 1 column 7"}},
        // Then the description.
        FailureCase{"json_description_missing_name",
                    [](Parameters& p) { return add_protocol_json(p, "{}", "pool", texts({"[\"USDC\"]"})); },
                    "Failed to parse metric name config for protocol pool",
                    {"missing field `name` at line 1 column 2"}},
        FailureCase{"yaml_description_repeated_symbol",
                    [](Parameters& p) {
                      // The repeated symbol is caught while the description is read and surfaces
                      // as the cause under the config message. No parameter texts are given.
                      return add_protocol_yaml(p, "name: P\nprotocol_metrics: [{symbol: a}, {symbol: a}]", "pool", {});
                    },
                    "Failed to parse metric name config for protocol pool",
                    {"Encounter metric symbol `a` multiple times, should be unique"}},
        FailureCase{"json_given_yaml_description",
                    [](Parameters& p) { return add_protocol_json(p, kYamlDescription, "pool", {}); },
                    "Failed to parse metric name config for protocol pool",
                    {"expected ident at line 1 column 2"}},
        // Then the reserved words, before the values are bound.
        FailureCase{"uniswap_all",
                    [](Parameters& p) { return add_builtin(p, BuiltinProtocol::UniswapV2, "all", {"ETH", "USDC"}); },
                    "Cannot add UniswapV2 protocol with reserved word 'all'",
                    {}},
        FailureCase{"curve_common_with_bad_tokens",
                    [](Parameters& p) { return add_builtin(p, BuiltinProtocol::CurveCrypto, "common", {"A/B"}); },
                    "Cannot add CurveCrypto protocol with reserved word 'common'",
                    {}},
        FailureCase{"described_variables",
                    [](Parameters& p) { return add_protocol_yaml(p, kYamlDescription, "variables", texts({"7"})); },
                    "Cannot add Pool protocol with reserved word 'variables'",
                    {}},
        // Then binding, before the name is checked.
        FailureCase{"binding_before_name",
                    [](Parameters& p) { return add_builtin(p, BuiltinProtocol::UniswapV3, "bad-name", {"ETH", "A/B"}); },
                    "Expected Token array",
                    {"[0]: does not match pattern /^[^/]+$/\n"}},
        FailureCase{"yaml_scalar_for_whitelist",
                    [](Parameters& p) { return add_protocol_yaml(p, kYamlDescription, "pool", texts({"USDC"})); },
                    "Expected Token array",
                    {"invalid type: string \"USDC\", expected a sequence"}},
        FailureCase{"json_number_in_whitelist",
                    [](Parameters& p) { return add_protocol_json(p, kJsonDescription, "pool", texts({"[1]"})); },
                    "Expected Token array",
                    {"invalid type: integer `1`, expected a string"}},
        FailureCase{"aave_empty_symbol",
                    [](Parameters& p) {
                      // The empty symbol fails binding against the Token pattern; its paired "x"
                      // is dropped by add_market before the call.
                      const std::vector<std::pair<std::string, std::optional<std::string>>> pairs = {{"USDC", std::nullopt}, {"", "x"}};
                      return add_market(p, BuiltinProtocol::AaveV3, pairs);
                    },
                    "Expected Token array",
                    {"[0]: does not match pattern /^[^/]+$/\n"}},
        // Finally the registry: the name, then duplicates.
        FailureCase{"invalid_identifier",
                    [](Parameters& p) { return add_builtin(p, BuiltinProtocol::UniswapV2, "my-pool", {"ETH", "USDC"}); },
                    kIdentifierReport,
                    {}},
        FailureCase{"invalid_address",
                    [](Parameters& p) { return add_builtin(p, BuiltinProtocol::CurveStable, "0xAbC", {"USDC"}); },
                    "The address 0xAbC should be a valid crypto address (^0x[0-9a-fA-F]{40}$)",
                    {}},
        FailureCase{"duplicate",
                    [](Parameters& p) { return add_builtin(p, BuiltinProtocol::UniswapV3, "taken", {"ETH", "USDC"}); },
                    "Protocol already exists taken",
                    {}},
        FailureCase{"duplicate_described",
                    [](Parameters& p) { return add_protocol_json(p, kJsonDescription, "taken", texts({"[\"A\"]"})); },
                    "Protocol already exists taken",
                    {}}), ReadableCaseName());

// ---- successes -------------------------------------------------------------------------

TEST(Registration, LendingMarketsUseTheirSingletonNamesOnce) {
  // USDC appears twice; the whitelists keep first occurrences in order, so they read USDC, WETH.
  // AaveV3 fills both its protocol and agent parsers.
  Parameters parameters(UtcInstant{});
  const std::vector<std::pair<std::string, std::optional<std::string>>> pairs = {{"USDC", std::nullopt}, {"WETH", "anything"}, {"USDC", "again"}};
  ASSERT_TRUE(add_market(parameters, BuiltinProtocol::AaveV3, pairs));
  ASSERT_TRUE(add_market(parameters, BuiltinProtocol::CompoundV2, pairs));
  EXPECT_EQ(whitelist_of(parameters, "aave_v3"), texts({"USDC", "WETH"}));
  EXPECT_EQ(whitelist_of(parameters, "aave_v3", true), texts({"USDC", "WETH"}));
  EXPECT_EQ(whitelist_of(parameters, "compound_v2"), texts({"USDC", "WETH"}));

  // The second AaveV3 call targets the same singleton name, aave_v3, so it fails as a duplicate.
  auto again = add_market(parameters, BuiltinProtocol::AaveV3, pairs);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().full_text(), "Protocol already exists aave_v3");
  // A described protocol with the same singleton lands on the same name, whatever it asks.
  auto described = add_protocol_yaml(parameters, "name: Other\nsingleton: compound_v2\n", "mine", {});
  ASSERT_FALSE(described);
  EXPECT_EQ(described.error().full_text(), "Protocol already exists compound_v2");
  // The three reserved entries come first, then additions in call order. Neither failed call left
  // anything behind.
  EXPECT_EQ(registered_names(parameters), texts({"all", "variables", "common", "aave_v3", "compound_v2"}));
}

TEST(Registration, SingletonReplacesTheRequestedNameAndIsCheckedForReservedWords) {
  Parameters parameters(UtcInstant{});
  // all is reserved, yet this succeeds because the address singleton replaces the requested name.
  ASSERT_TRUE(add_protocol_yaml(parameters, "name: Vault\nsingleton: '" + kAddress + "'\n", "all", {}));
  EXPECT_TRUE(parameters.registry().get_protocol(kAddress));
  // The entry under all is not a ConfigFieldParser, so the Vault was not stored there.
  EXPECT_FALSE(parameters.registry().get_protocol("all")->entry.protocol->as<ConfigFieldParser>());

  // The singleton common is checked against the reserved words, and the message names the
  // description, Vault.
  auto reserved = add_protocol_json(parameters, R"({"name": "Vault", "singleton": "common"})", "fine", {});
  ASSERT_FALSE(reserved);
  EXPECT_EQ(reserved.error().full_text(), "Cannot add Vault protocol with reserved word 'common'");
  // Comparison is exact: other spellings are ordinary names.
  EXPECT_TRUE(add_protocol_yaml(parameters, "name: Vault", "All", {}));
}

TEST(Registration, ParameterTextsFollowTheirSyntax) {
  // Without components the values are read but not bound, so only their syntax matters.
  const std::string no_components_json = R"({"name": "Plain"})";
  Parameters parameters(UtcInstant{});
  // A bare word is not a JSON value, so this fails even though no component would take it. Since
  // the failure registers nothing, the next call can reuse the name a.
  EXPECT_FALSE(add_protocol_json(parameters, no_components_json, "a", texts({"USDC"})));
  EXPECT_TRUE(add_protocol_json(parameters, no_components_json, "a", texts({"\"USDC\""})));
  // In YAML a bare word is already a string, so the same text is accepted.
  EXPECT_TRUE(add_protocol_yaml(parameters, "name: Plain", "b", texts({"USDC"})));

  // A YAML flow list and a JSON array bind alike; extra values are ignored.
  ASSERT_TRUE(add_protocol_yaml(parameters, kYamlDescription, "c", texts({"[USDC, WETH, USDC]", "ignored"})));
  // The extra text {} is still read as valid JSON but never bound.
  ASSERT_TRUE(add_protocol_json(parameters, kJsonDescription, "d", texts({R"(["USDC", "WETH"])", "{}"})));
  EXPECT_EQ(whitelist_of(parameters, "c"), texts({"USDC", "WETH"}));
  EXPECT_EQ(whitelist_of(parameters, "d"), texts({"USDC", "WETH"}));
  // No value for the component: the parsers have no whitelist.
  ASSERT_TRUE(add_protocol_json(parameters, kJsonDescription, "e", {}));
  EXPECT_EQ(whitelist_of(parameters, "e"), texts({"<no whitelist>"}));
}

TEST(Registration, BuiltinPoolsBindTheirTokensInOrder) {
  Parameters parameters(UtcInstant{});
  // The repeated ETH collapses, so the pool's whitelist holds a single token.
  ASSERT_TRUE(add_builtin(parameters, BuiltinProtocol::UniswapV2, "same", {"ETH", "ETH"}));
  EXPECT_EQ(whitelist_of(parameters, "same"), texts({"ETH"}));
  ASSERT_TRUE(add_builtin(parameters, BuiltinProtocol::CurveStable, "three", {"DAI", "USDC", "USDT"}));
  // An address, not an identifier, serves as the registry name here.
  ASSERT_TRUE(add_builtin(parameters, BuiltinProtocol::CurveCrypto, kAddress, {"USDT", "WBTC"}));
  EXPECT_EQ(whitelist_of(parameters, "three"), texts({"DAI", "USDC", "USDT"}));
  // An address name is found whatever the case of its hexadecimal letters.
  std::string lower = kAddress;
  // Lowercases every character of the address, so only the hexadecimal letters change.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(whitelist_of(parameters, lower), texts({"USDT", "WBTC"}));
}

}  // namespace
}  // namespace vorelm
