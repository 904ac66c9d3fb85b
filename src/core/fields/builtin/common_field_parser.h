// The protocol parser of the reserved entry "common": market data shared by all
// protocols, read as common.<metric>.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "fields/field.h"
#include "fields/whitelist.h"
#include "types/validation_report.h"

namespace vorelm {

// MarketSpot, the one alternative: the spot price of a pair of whitelisted tokens.
class CommonField final : public FieldBase<CommonField> {
 public:
  static constexpr std::string_view kTypeName = "CommonField";

  struct MarketSpot {
    TokenIdPair pair;  // positions in the common whitelist
    bool operator==(const MarketSpot&) const = default;
  };

  explicit CommonField(MarketSpot spot) : spot_(spot) {}
  const MarketSpot& market_spot() const { return spot_; }

  std::string describe() const override;
  void serialise(types::ValueWriter& out) const override;
  // A union of one alternative contributes its payload only.
  void hash(types::HashSink& sink) const override { spot_.pair.hash_into(sink); }
  bool operator==(const CommonField& other) const { return spot_ == other.spot_; }

 private:
  MarketSpot spot_;
};

class CommonFieldParser final : public FieldParserBase<CommonFieldParser> {
 public:
  static constexpr std::string_view kTypeName = "CommonFieldParser";

  CommonFieldParser() = default;
  explicit CommonFieldParser(Whitelist whitelist) : whitelist_(std::move(whitelist)) {}

  const Whitelist& whitelist() const { return whitelist_; }
  // Appends the tokens not yet listed; nothing is added when one text is not a symbol.
  std::expected<void, types::ValidationReport> extend_whitelist(std::span<const std::string> tokens) {
    return whitelist_.extend(tokens);
  }

  std::string describe() const override;
  // A record: whitelist.
  void serialise(types::ValueWriter& out) const override;
  // market_spot with the option pair (position 0, required): "BASE/QUOTE", both listed.
  Result<DynField> parse(std::string_view metric, const ComposedIdentifier& identifier) const override;
  // market_spot:{pair="BASE/QUOTE"} with the symbols as listed.
  void write_key(const Field& field, std::string& out) const override;
  Result<void> check_field(const Field& field) const override;

 private:
  Whitelist whitelist_;
};

}  // namespace vorelm
