/*
 * Parses the "0x" plus 40 hex digit address form into 20 decoded bytes and keeps the original text
 * beside them. Any rejection returns an error holding the rejected text.
 */
#include "types/eth_address.h"

namespace vorelm::types {
namespace {

// Returns the digit's value from 0 to 15, or -1 for any other character; both letter cases are
// accepted.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string EthAddrParseError::text() const {
  return "The address " + text_ + " should be a valid crypto address (^0x[0-9a-fA-F]{40}$)";
}

std::expected<EthAddress, EthAddrParseError> EthAddress::parse(std::string text) {
  // 42 is the two prefix characters plus two hex digits for each of the 20 bytes; an uppercase
  // "0X" prefix is rejected.
  if (text.size() != 42 || text[0] != '0' || text[1] != 'x') return std::unexpected(EthAddrParseError(std::move(text)));
  Bytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Byte i comes from characters 2+2i and 3+2i: for "0x1f…", byte 0 is 1*16 + 15 = 31.
    const int high = hex_value(text[2 + 2 * i]);
    const int low = hex_value(text[3 + 2 * i]);
    if (high < 0 || low < 0) return std::unexpected(EthAddrParseError(std::move(text)));
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return EthAddress(std::move(text), bytes);
}

void EthAddress::hash_into(HashSink& sink) const {
  sink.write_count(bytes_.size());
  sink.write_bytes(bytes_.data(), bytes_.size());
}

}  // namespace vorelm::types
