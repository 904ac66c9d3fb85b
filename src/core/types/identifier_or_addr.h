// A protocol name: a contract address or an identifier.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "support/error.h"
#include "types/eth_address.h"
#include "types/hash_sink.h"
#include "types/identifier.h"
#include "types/validation_report.h"
#include "types/value_writer.h"

namespace vorelm::types {

class IdentifierOrAddrError {
 public:
  // Alternatives in order: InvalidAddress, InvalidIdentifier.
  using Variant = std::variant<EthAddrParseError, ValidationReport>;

  IdentifierOrAddrError(Variant value) : value_(std::move(value)) {}
  const Variant& value() const { return value_; }
  bool is_invalid_address() const { return value_.index() == 0; }
  std::string text() const;
  Error to_error() const { return Error(text()); }
  bool operator==(const IdentifierOrAddrError&) const = default;

 private:
  Variant value_;
};

class IdentifierOrAddr {
 public:
  // Alternatives in order: Address, Identifier (the index is part of the stored forms).
  using Variant = std::variant<EthAddress, Identifier>;

  IdentifierOrAddr(EthAddress address) : value_(std::move(address)) {}
  IdentifierOrAddr(Identifier identifier) : value_(std::move(identifier)) {}

  // A text of two or more characters starting with "0x" is judged as an address only;
  // anything else as an identifier.
  static std::expected<IdentifierOrAddr, IdentifierOrAddrError> parse(std::string text);

  const Variant& value() const { return value_; }
  bool is_address() const { return value_.index() == 0; }
  const EthAddress* address() const { return std::get_if<EthAddress>(&value_); }
  const Identifier* identifier() const { return std::get_if<Identifier>(&value_); }
  // The payload's text, as registered.
  std::string_view text() const;

  // Same alternative and equal payload (addresses by bytes).
  bool operator==(const IdentifierOrAddr&) const = default;
  // Alternative index, then the payload.
  void hash_into(HashSink& sink) const;
  // Stored as the payload's text (the alternative is recovered by parse).
  void serialise(ValueWriter& out) const { out.text(text()); }

 private:
  Variant value_;
};

}  // namespace vorelm::types

template <>
struct std::hash<vorelm::types::IdentifierOrAddr> {
  std::size_t operator()(const vorelm::types::IdentifierOrAddr& value) const noexcept {
    return vorelm::types::in_process_hash(value);
  }
};
