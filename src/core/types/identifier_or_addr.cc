/*
 * Decides whether a protocol name is an address or an identifier. It hands the check to
 * EthAddress::parse or Identifier::create and wraps each failure in the matching error
 * alternative; text and hash_into dispatch on whichever alternative is held.
 */
#include "types/identifier_or_addr.h"

namespace vorelm::types {

std::string IdentifierOrAddrError::text() const {
  if (const auto* address = std::get_if<EthAddrParseError>(&value_)) return address->text();
  return std::get<ValidationReport>(value_).text();
}

std::expected<IdentifierOrAddr, IdentifierOrAddrError> IdentifierOrAddr::parse(std::string text) {
  // A lone "0" fails this test and goes to Identifier::create, which rejects it for starting with
  // a digit.
  if (text.size() > 1 && text[0] == '0' && text[1] == 'x') {
    auto address = EthAddress::parse(std::move(text));
    if (!address) return std::unexpected(IdentifierOrAddrError(std::move(address).error()));
    return IdentifierOrAddr(std::move(*address));
  }
  auto identifier = Identifier::create(std::move(text));
  if (!identifier) return std::unexpected(IdentifierOrAddrError(std::move(identifier).error()));
  return IdentifierOrAddr(std::move(*identifier));
}

std::string_view IdentifierOrAddr::text() const {
  return std::visit([](const auto& payload) { return payload.text(); }, value_);
}

void IdentifierOrAddr::hash_into(HashSink& sink) const {
  // Writing the index first keeps an address apart from an identifier even if their payload bytes
  // were to agree.
  sink.write_index(value_.index());
  std::visit([&sink](const auto& payload) { payload.hash_into(sink); }, value_);
}

}  // namespace vorelm::types
