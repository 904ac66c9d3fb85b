// A metric option's value once bound to its declared parameter and converted by type.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "fields/whitelist.h"
#include "types/eth_address.h"
#include "types/hash_sink.h"
#include "types/identifier.h"
#include "types/identifier_or_addr.h"
#include "types/token_symbol.h"
#include "types/value_writer.h"

namespace vorelm {

class ConfigFieldParameterValue {
 public:
  // An optional parameter that was not written.
  struct None {
    bool operator==(const None&) const = default;
  };
  // Alternatives in order (the index is part of the stored forms and the signature):
  // Token, TokenId, TokenPair, TokenIdPair, Identifier, IdentifierOrAddress, Address,
  // String, None. Tokens are held by whitelist position whenever the parser has a
  // whitelist, by symbol otherwise.
  using Variant = std::variant<types::TokenSymbol, WhitelistIndex, types::TokenSymbolPair, TokenIdPair,
                               types::Identifier, types::IdentifierOrAddr, types::EthAddress, std::string, None>;
  // The alternatives' names in the stored forms, by index.
  static constexpr std::array<std::string_view, 9> kAlternativeNames = {
      "Token", "TokenId", "TokenPair", "TokenIdPair", "Identifier", "IdentifierOrAddress", "Address", "String", "None",
  };
  static_assert(kAlternativeNames.size() == std::variant_size_v<Variant>, "one name per alternative");

  ConfigFieldParameterValue(Variant value) : value_(std::move(value)) {}
  static ConfigFieldParameterValue none() { return ConfigFieldParameterValue(None{}); }

  const Variant& value() const { return value_; }
  bool is_none() const { return std::holds_alternative<None>(value_); }

  // The text a key shows. Whitelist positions are written as the listed symbols, so
  // `whitelist` must be the one the value was bound with (null only when the value
  // holds no position; a position without it is an internal failure). Must not be
  // called for None, which is never written.
  void write_text(const Whitelist* whitelist, std::string& out) const;

  // Same alternative and equal payload (addresses by their bytes, positions as numbers).
  bool operator==(const ConfigFieldParameterValue&) const = default;
  // Alternative index, then the payload.
  void hash_into(types::HashSink& sink) const;
  // Externally tagged by alternative name ({"TokenId": [1, null]}); None as its name.
  void serialise(types::ValueWriter& out) const;
  // A debugging text.
  std::string describe() const;

 private:
  Variant value_;
};

}  // namespace vorelm
