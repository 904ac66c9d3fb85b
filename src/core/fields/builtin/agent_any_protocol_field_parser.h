// The agent parser of the reserved entry "all": an agent's totals over every protocol,
// read as <agent>.all.<metric>.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "fields/field.h"
#include "fields/whitelist.h"
#include "types/validation_report.h"

namespace vorelm {

class AgentAnyProtocolField final : public FieldBase<AgentAnyProtocolField> {
 public:
  static constexpr std::string_view kTypeName = "AgentAnyProtocolField";

  struct WalletHoldings {
    WhitelistIndex token;  // position in the agent-any-protocol whitelist
    bool operator==(const WalletHoldings&) const = default;
  };
  struct NetPosition {
    bool operator==(const NetPosition&) const = default;
  };
  struct TotalHolding {
    bool operator==(const TotalHolding&) const = default;
  };
  struct Pnl {
    bool operator==(const Pnl&) const = default;
  };
  struct TotalFees {
    bool operator==(const TotalFees&) const = default;
  };
  // Alternatives in order (the index is part of the stored forms and the signature).
  using Variant = std::variant<WalletHoldings, NetPosition, TotalHolding, Pnl, TotalFees>;

  explicit AgentAnyProtocolField(Variant value) : value_(value) {}
  const Variant& value() const { return value_; }
  // "WalletHoldings", "NetPosition", ...
  std::string_view alternative_name() const;
  // "wallet_holdings", "net_position", ...
  std::string_view metric() const;

  std::string describe() const override;
  void serialise(types::ValueWriter& out) const override;
  void hash(types::HashSink& sink) const override;
  bool operator==(const AgentAnyProtocolField& other) const { return value_ == other.value_; }

 private:
  Variant value_;
};

class AgentAnyProtocolFieldParser final : public FieldParserBase<AgentAnyProtocolFieldParser> {
 public:
  static constexpr std::string_view kTypeName = "AgentAnyProtocolFieldParser";

  AgentAnyProtocolFieldParser() = default;
  explicit AgentAnyProtocolFieldParser(Whitelist whitelist) : whitelist_(std::move(whitelist)) {}

  const Whitelist& whitelist() const { return whitelist_; }
  // Appends the tokens not yet listed; nothing is added when one text is not a symbol.
  std::expected<void, types::ValidationReport> extend_whitelist(std::span<const std::string> tokens) {
    return whitelist_.extend(tokens);
  }

  std::string describe() const override;
  // A record: whitelist.
  void serialise(types::ValueWriter& out) const override;
  // wallet_holdings with the option token (position 0, required, a listed symbol);
  // net_position, total_holding, pnl and total_fees without options.
  Result<DynField> parse(std::string_view metric, const ComposedIdentifier& identifier) const override;
  // The metric, and for wallet_holdings ":{token=\"SYMBOL\"}".
  void write_key(const Field& field, std::string& out) const override;
  Result<void> check_field(const Field& field) const override;

 private:
  Whitelist whitelist_;
};

}  // namespace vorelm
