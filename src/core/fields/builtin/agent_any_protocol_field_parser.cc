/*
 * Implements the field for an agent's totals and the parser that builds it. A table indexed by the
 * variant's alternative index gives each alternative its metric text and its alternative name, and
 * every rendering reads names from it. parse maps a metric text and its options to a field;
 * wallet_holdings alone carries a payload, a token position resolved through the parser's
 * whitelist. The whitelist is needed again to check a stored field and to render its key, but the
 * field on its own carries only the position.
 */
#include "fields/builtin/agent_any_protocol_field_parser.h"

#include <array>
#include <optional>

#include "fields/builtin/option_reader.h"
#include "fields/field_errors.h"

namespace vorelm {

namespace {

using Variant = AgentAnyProtocolField::Variant;

struct MetricName {
  std::string_view metric;
  std::string_view alternative;
};

// Indexed like the variant's alternatives.
constexpr std::array<MetricName, std::variant_size_v<Variant>> kMetrics = {{
    {"wallet_holdings", "WalletHoldings"},
    {"net_position", "NetPosition"},
    {"total_holding", "TotalHolding"},
    {"pnl", "Pnl"},
    {"total_fees", "TotalFees"},
}};

constexpr std::string_view kTokenOption = "token";

}  // namespace

// Both names come from value_.index(), so reordering the variant or the table swaps names without
// any error.
std::string_view AgentAnyProtocolField::alternative_name() const { return kMetrics[value_.index()].alternative; }

std::string_view AgentAnyProtocolField::metric() const { return kMetrics[value_.index()].metric; }

std::string AgentAnyProtocolField::describe() const {
  std::string out = "AgentAnyProtocolField::" + std::string(alternative_name());
  if (const auto* holdings = std::get_if<WalletHoldings>(&value_)) {
    // The field holds no whitelist, so describe can show only the token's numeric position, not
    // its symbol.
    out += " { token: " + std::to_string(holdings->token.position) + " }";
  }
  return out;
}

void AgentAnyProtocolField::serialise(types::ValueWriter& out) const {
  // Only WalletHoldings has a payload: a variant holding a one-field record. Every other
  // alternative is written as a unit variant under its name.
  if (const auto* holdings = std::get_if<WalletHoldings>(&value_)) {
    out.begin_variant(alternative_name());
    out.begin_record(1);
    out.field("token");
    holdings->token.serialise(out);
    out.end_record();
    out.end_variant();
  } else {
    out.unit_variant(alternative_name());
  }
}

void AgentAnyProtocolField::hash(types::HashSink& sink) const {
  // The index comes first, so payload-free alternatives still hash apart; Pnl, for example, writes
  // index 3 and nothing else.
  sink.write_index(value_.index());
  if (const auto* holdings = std::get_if<WalletHoldings>(&value_)) holdings->token.hash_into(sink);
}

std::string AgentAnyProtocolFieldParser::describe() const {
  std::string out = "AgentAnyProtocolFieldParser { whitelist: [";
  for (std::size_t i = 0; i < whitelist_.size(); ++i) {
    if (i > 0) out += ", ";
    // Symbols are listed in whitelist order, which is the order the token positions refer to.
    out += whitelist_.symbols()[i].text();
  }
  out += "] }";
  return out;
}

void AgentAnyProtocolFieldParser::serialise(types::ValueWriter& out) const {
  out.begin_record(1);
  out.field("whitelist");
  whitelist_.serialise(out);
  out.end_record();
}

Result<DynField> AgentAnyProtocolFieldParser::parse(std::string_view metric,
                                                    const ComposedIdentifier& identifier) const {
  OptionReader options(identifier);
  // kMetrics[0] is wallet_holdings, the only metric that takes an option.
  if (metric == kMetrics[0].metric) {
    const std::string text = VORELM_TRY(options.take_first(kTokenOption));
    auto token = whitelist_.index_of(text);
    // A text missing from the whitelist is reported as a conversion error of the token option,
    // wrapping the whitelist's own lookup message.
    if (!token) return Unexpected(option_conversion_error(kTokenOption, whitelist_.lookup_error(token.error())));
    // Runs after the token option is taken.
    VORELM_TRY(options.finish());
    return DynField::make<AgentAnyProtocolField>(AgentAnyProtocolField::WalletHoldings{*token});
  }
  // The other metrics map to payload-free alternatives and go through the same options.finish()
  // check.
  std::optional<Variant> plain;
  if (metric == kMetrics[1].metric) {
    plain = AgentAnyProtocolField::NetPosition{};
  } else if (metric == kMetrics[2].metric) {
    plain = AgentAnyProtocolField::TotalHolding{};
  } else if (metric == kMetrics[3].metric) {
    plain = AgentAnyProtocolField::Pnl{};
  } else if (metric == kMetrics[4].metric) {
    plain = AgentAnyProtocolField::TotalFees{};
  } else {
    // An unknown metric fails with every declared metric text, in table order.
    std::vector<std::string> declared;
    for (const auto& name : kMetrics) declared.emplace_back(name.metric);
    return Unexpected(unknown_field_error(metric, std::move(declared)));
  }
  VORELM_TRY(options.finish());
  return DynField::make<AgentAnyProtocolField>(*plain);
}

Result<void> AgentAnyProtocolFieldParser::check_field(const Field& field) const {
  const AgentAnyProtocolField* any = VORELM_TRY(stored_field_of_kind<AgentAnyProtocolField>(field));
  if (const auto* holdings = std::get_if<AgentAnyProtocolField::WalletHoldings>(&any->value())) {
    // A stored position is checked against this parser's whitelist, which can differ from the one
    // it was parsed with.
    return check_stored_position(holdings->token, &whitelist_);
  }
  return {};
}

void AgentAnyProtocolFieldParser::write_key(const Field& field, std::string& out) const {
  const auto& typed = field_of_kind<AgentAnyProtocolField>(field, "Parser has been changed during runtime");
  out += typed.metric();
  if (const auto* holdings = std::get_if<AgentAnyProtocolField::WalletHoldings>(&typed.value())) {
    out += ":{";
    out += kTokenOption;
    out += "=\"";
    // The position is turned back into its listed symbol; position 0 listed as "ABC" gives
    // wallet_holdings:{token="ABC"}.
    out += whitelist_.symbol_at(holdings->token).text();
    out += "\"}";
  }
}

}  // namespace vorelm
