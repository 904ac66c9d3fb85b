// The six shipped descriptions: their content as the library reads it, and every one of
// their metrics resolved through a registered protocol to its key text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_names.h"
#include "fields/protocols/builtin_descriptions.h"
#include "language/composed_identifier.h"
#include "params/parameters.h"
#include "params/protocol_registration.h"

namespace vorelm {
namespace {

// Holds the expected reading of one shipped description: its name, its singleton text, and the
// sizes of its two metric lists.
struct BuiltinCase {
  BuiltinProtocol protocol;
  std::string name;
  std::string singleton;  // empty: none
  std::size_t protocol_metrics;
  std::size_t agent_metrics;
};

class BuiltinDescriptions : public testing::TestWithParam<BuiltinCase> {};

TEST_P(BuiltinDescriptions, ReadWithTheExpectedContent) {
  const BuiltinCase& c = GetParam();
  // Reads the shipped description for the protocol; a read error stops this case with the error's
  // full text.
  auto description = builtin_description(c.protocol);
  ASSERT_TRUE(description) << description.error().full_text();
  EXPECT_EQ(description->name(), c.name);
  // An absent singleton is compared as the empty string, which matches the case convention.
  EXPECT_EQ(description->singleton() ? std::string(description->singleton()->text()) : "", c.singleton);
  // Every shipped description declares exactly one component, a token whitelist.
  EXPECT_EQ(description->components(), std::vector<ConfigFieldComponentType>{ConfigFieldComponentType::TokenWhitelist});
  EXPECT_EQ(description->protocol_metrics().size(), c.protocol_metrics);
  EXPECT_EQ(description->agent_metrics().size(), c.agent_metrics);
  // Every metric carries a title and a doc of its own.
  for (const auto* list : {&description->protocol_metrics(), &description->agent_metrics()}) {
    for (const ProtocolParserFieldConfig& metric : *list) {
      // The name must be present and non-empty, and the doc must be present and end with a period;
      // the failure names the metric's symbol.
      EXPECT_TRUE(metric.name && !metric.name->empty()) << metric.symbol.text();
      EXPECT_TRUE(metric.doc && metric.doc->ends_with(".")) << metric.symbol.text();
    }
  }
  // The shipped text is also an ordinary description for the public reader.
  EXPECT_TRUE(read_description_yaml(*builtin_protocol_entry(c.protocol).description));
}

// Only AaveV3 and CompoundV2 have a singleton. AaveV3's name is "AAVEV3", while its singleton is
// aave_v3.
INSTANTIATE_TEST_SUITE_P(Cases, BuiltinDescriptions,
                         testing::Values(BuiltinCase{BuiltinProtocol::UniswapV2, "UniswapV2", "", 7, 10},
                                         BuiltinCase{BuiltinProtocol::UniswapV3, "UniswapV3", "", 8, 15},
                                         BuiltinCase{BuiltinProtocol::CurveStable, "CurveStable", "", 11, 9},
                                         BuiltinCase{BuiltinProtocol::CurveCrypto, "CurveCrypto", "", 14, 9},
                                         BuiltinCase{BuiltinProtocol::AaveV3, "AAVEV3", "aave_v3", 12, 12},
                                         BuiltinCase{BuiltinProtocol::CompoundV2, "CompoundV2", "compound_v2", 12, 12}), ReadableCaseName());

// Spot checks of the tables' details that the counts do not show.
TEST(BuiltinDescriptions, SelectedMetricsMatchTheirDeclarations) {
  // Summarises a metric as symbol|name, followed by |name:type for each parameter, with '*'
  // marking one whose name may be left out. A metric without parameters ends after its name, as
  // permanent_loss does.
  const auto metric = [](BuiltinProtocol protocol, bool agent, std::size_t index) {
    const ProtocolParserConfig description = builtin_description(protocol).value();
    const auto& list = agent ? description.agent_metrics() : description.protocol_metrics();
    // at() throws on an index past the list, so a wrong index fails the test rather than reading
    // past the end.
    const ProtocolParserFieldConfig& m = list.at(index);
    std::string out = m.symbol.str() + "|" + m.name.value_or("");
    for (const auto& p : m.parameters) {
      out += "|" + p.name.str() + ":" + std::string(parameter_type_text(p.type)) + (p.optional_name ? "*" : "");
    }
    return out;
  };
  EXPECT_EQ(metric(BuiltinProtocol::UniswapV2, false, 5), "total_fees|Total Token Fees|token:Option<Token>*");
  EXPECT_EQ(metric(BuiltinProtocol::UniswapV2, true, 7), "permanent_loss|User Permanent/Realized Loss");
  EXPECT_EQ(metric(BuiltinProtocol::UniswapV3, false, 1), "liquidity|Current Tick Liquidity");
  EXPECT_EQ(metric(BuiltinProtocol::UniswapV3, true, 6),
            "fees_collected|total fees collected|token:Option<Token>*|position:Option<String>");
  EXPECT_EQ(metric(BuiltinProtocol::UniswapV3, true, 14), "upper_bound_price|Position Relative Upper Bound pct|position:String");
  EXPECT_EQ(metric(BuiltinProtocol::CurveStable, false, 9), "pool_fees|Pool Fees|token:Token");
  EXPECT_EQ(metric(BuiltinProtocol::CurveCrypto, false, 8), "price_oracle|Price Oracle|pair:TokenPair*");
  EXPECT_EQ(metric(BuiltinProtocol::CurveCrypto, true, 0), "net_position|Position Value");
  EXPECT_EQ(metric(BuiltinProtocol::CurveStable, true, 0), "balances|Position Balances|token:Token");
  EXPECT_EQ(metric(BuiltinProtocol::AaveV3, false, 5), "total_debt_isolation_mode|Total Isolation Mode Debt|token:Token*");
  EXPECT_EQ(metric(BuiltinProtocol::AaveV3, true, 10), "net_position|Position value");
  EXPECT_EQ(metric(BuiltinProtocol::CompoundV2, true, 4), "debt_collateral_ratio|Debt Collateral Ratio");
}

// ---- every metric through the registry ------------------------------------------------

struct Registered {
  BuiltinProtocol protocol;
  std::string name;                 // the registry key the protocol lands under
  std::vector<std::string> tokens;  // its whitelist
};

// Builds a Parameters object at the default instant with the single agent alice, and registers the
// built-in under r.name with r.tokens. Failures are recorded as non-fatal, and the object is
// returned anyway.
Parameters registered(const Registered& r) {
  Parameters parameters(UtcInstant{});
  const std::vector<std::string> agents = {"alice"};
  EXPECT_TRUE(parameters.add_agents(agents));
  // The views point into r.tokens, which the caller keeps alive across the call.
  const std::vector<std::string_view> tokens(r.tokens.begin(), r.tokens.end());
  const Result<void> added = add_builtin_protocol(parameters, r.protocol, r.name, tokens);
  EXPECT_TRUE(added) << added.error().full_text();
  return parameters;
}

// A valid value for a parameter of the given type, using the whitelist's second token.
std::string sample_value(ConfigFieldParameterType type, const std::vector<std::string>& tokens) {
  // Needs at least two tokens. The pair is second/first, so its two sides differ as long as the
  // whitelist entries do; a pair of equal tokens is rejected. With ETH, USDC, a Token gets "USDC"
  // and a pair gets "USDC/ETH".
  switch (type) {
    case ConfigFieldParameterType::Token:
    case ConfigFieldParameterType::OptionalToken: return tokens[1];
    case ConfigFieldParameterType::TokenPair:
    case ConfigFieldParameterType::OptionalTokenPair: return tokens[1] + "/" + tokens[0];
    // Every other type gets "p1", a text that fits the Identifier pattern and is also a valid
    // String.
    default: return "p1";
  }
}

struct Written {
  std::string text;  // the identifier as an expression would write it
  std::string key;   // the key text expected for it
};

// Writes positional parameters as bare values while they line up with their index,
// the others by name in reverse declaration order, so that the key's declaration order
// cannot come from the written order. With `omit_optional`, optional parameters are
// left out.
Written write_metric(const std::string& prefix, const ProtocolParserFieldConfig& metric,
                     const std::vector<std::string>& tokens, bool omit_optional) {
  std::vector<std::string> bare;
  std::vector<std::string> named;
  std::vector<std::string> entries;
  for (const ProtocolParserFieldParameterConfig& p : metric.parameters) {
    if (omit_optional && is_optional(p.type)) continue;
    const std::string value = sample_value(p.type, tokens);
    // Entries hold every parameter that is kept, in declaration order and named form, which is
    // exactly how the key text lists them.
    entries.push_back(p.name.str() + "=\"" + value + "\"");
    // The parameter's index comes from its address within metric.parameters, since the loop
    // iterates by reference.
    const std::size_t index = static_cast<std::size_t>(&p - metric.parameters.data());
    // A value goes bare only if its name may be left out and its index equals the count of bare
    // values so far. Once a parameter is named or omitted, all later ones are named. For example,
    // if an optional first parameter is omitted, the second has index 1 against 0 bare values and
    // is written by name.
    if (p.optional_name && index == bare.size()) {
      bare.push_back("\"" + value + "\"");
    } else {
      // Inserting at the front puts named values in reverse declaration order.
      named.insert(named.begin(), p.name.str() + "=\"" + value + "\"");
    }
  }
  Written out{prefix + metric.symbol.str(), prefix + metric.symbol.str()};
  std::vector<std::string> options = bare;
  options.insert(options.end(), named.begin(), named.end());
  // Braces are written only when at least one option is present. Written text separates options
  // with ", ", while the key uses "," with no space.
  if (!options.empty()) {
    out.text += ":{";
    for (std::size_t i = 0; i < options.size(); ++i) out.text += (i > 0 ? ", " : "") + options[i];
    out.text += "}";
  }
  if (!entries.empty()) {
    out.key += ":{";
    for (std::size_t i = 0; i < entries.size(); ++i) out.key += (i > 0 ? "," : "") + entries[i];
    out.key += "}";
  }
  return out;
}

class BuiltinResolution : public testing::TestWithParam<Registered> {};

TEST_P(BuiltinResolution, EveryMetricResolvesToItsKeyText) {
  const Registered& r = GetParam();
  const Parameters parameters = registered(r);
  const ProtocolParserConfig description = builtin_description(r.protocol).value();
  std::size_t resolved = 0;
  for (bool agent : {false, true}) {
    // Agent metrics are written under the agent alice; protocol metrics are written under the
    // registry name alone.
    const std::string prefix = (agent ? "alice." : "") + r.name + ".";
    for (const ProtocolParserFieldConfig& metric : agent ? description.agent_metrics() : description.protocol_metrics()) {
      // Each metric is written twice: once with every parameter and once without the optional
      // ones.
      for (bool omit_optional : {false, true}) {
        const Written written = write_metric(prefix, metric, r.tokens, omit_optional);
        SCOPED_TRACE(written.text);
        auto id = parse_composed_identifier(written.text);
        ASSERT_TRUE(id) << id.error().full_text();
        // Resolution goes through the registry, which picks the protocol and the list from the
        // identifier's parts.
        auto field = parameters.registry().resolve(*id);
        ASSERT_TRUE(field) << field.error().message();
        auto key = parameters.registry().field_name(*field);
        ASSERT_TRUE(key) << key.error().full_text();
        EXPECT_EQ(*key, written.key);
        ++resolved;
      }
    }
  }
  // Confirms that no metric was skipped: two writings per metric across both lists.
  EXPECT_EQ(resolved, 2 * (description.protocol_metrics().size() + description.agent_metrics().size()));
}

// The whitelist tokens differ per protocol, so sample_value exercises a different second token for
// each.
INSTANTIATE_TEST_SUITE_P(Cases, BuiltinResolution,
                         testing::Values(Registered{BuiltinProtocol::UniswapV2, "pool", {"ETH", "USDC"}},
                                         Registered{BuiltinProtocol::UniswapV3, "v3", {"WETH", "USDC"}},
                                         Registered{BuiltinProtocol::CurveStable, "tripool", {"USDC", "DAI", "USDT"}},
                                         Registered{BuiltinProtocol::CurveCrypto, "tricrypto", {"USDT", "WBTC", "WETH"}},
                                         Registered{BuiltinProtocol::AaveV3, "aave_v3", {"USDC", "WETH"}},
                                         Registered{BuiltinProtocol::CompoundV2, "compound_v2", {"DAI", "WETH"}}), ReadableCaseName());

struct KeyCase {
  std::string text;
  std::string key;  // or the lookup error's message
};

class BuiltinKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(BuiltinKeys, ResolveThroughTheRegistry) {
  // One registry holds three protocols with their own whitelists, so each lookup must reach the
  // right one.
  Parameters parameters = registered({BuiltinProtocol::UniswapV2, "pool", {"ETH", "USDC"}});
  const std::string_view pair[] = {"ETH", "USDC"};
  const std::string_view pool[] = {"USDC", "DAI"};
  ASSERT_TRUE(add_builtin_protocol(parameters, BuiltinProtocol::UniswapV3, "v3", pair));
  ASSERT_TRUE(add_builtin_protocol(parameters, BuiltinProtocol::CurveStable, "curve", pool));
  const KeyCase& c = GetParam();
  auto id = parse_composed_identifier(c.text);
  ASSERT_TRUE(id) << id.error().full_text();
  auto field = parameters.registry().resolve(*id);
  // The outcome is the key text on success, otherwise the message of the resolve error, which both
  // appear in the expected column.
  const std::string outcome = field ? parameters.registry().field_name(*field).value() : field.error().message();
  EXPECT_EQ(outcome, c.key);
}

// total_fees and liquidity are declared in both metric lists with their own parameters:
// alice.v3.total_fees takes no positional token. current_tick is only a protocol metric.
// CurveStable's balances names its token only, and the curve whitelist lacks ETH.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuiltinKeys,
    testing::Values(KeyCase{R"(pool.total_volume:{"USDC"})", R"(pool.total_volume:{token="USDC"})"},
                    KeyCase{"pool.dex_spot", "pool.dex_spot"},
                    KeyCase{R"(alice.pool.token_amount:{token="ETH"})", R"(alice.pool.token_amount:{token="ETH"})"},
                    // total_fees and liquidity are in both lists and resolve independently.
                    KeyCase{R"(pool.total_fees:{"ETH"})", R"(pool.total_fees:{token="ETH"})"},
                    KeyCase{R"(alice.pool.total_fees:{"ETH"})", R"(alice.pool.total_fees:{token="ETH"})"},
                    KeyCase{R"(alice.v3.total_fees:{"ETH"})", "Error parsing field: Unknown positional parameter 0: ETH"},
                    KeyCase{"alice.v3.liquidity", "alice.v3.liquidity"},
                    KeyCase{"v3.current_tick", "v3.current_tick"},
                    KeyCase{"alice.v3.current_tick", "Error parsing field: Invalid field current_tick"},
                    KeyCase{R"(alice.v3.lower_bound_price:{position="p1"})", R"(alice.v3.lower_bound_price:{position="p1"})"},
                    KeyCase{R"(curve.balances:{"USDC"})", "Error parsing field: Missing named positional parameter token (0)"},
                    KeyCase{R"(curve.balances:{token="USDC"})", R"(curve.balances:{token="USDC"})"},
                    KeyCase{R"(curve.dex_spot_buy:{"DAI/USDC"})", R"(curve.dex_spot_buy:{pair="DAI/USDC"})"},
                    KeyCase{R"(curve.dex_spot_buy:{"DAI/ETH"})", "Error parsing field: Symbol ETH is not allowed here"}), ReadableCaseName());

}  // namespace
}  // namespace vorelm
