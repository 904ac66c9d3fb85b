// A 20-byte account or contract address written as "0x" and 40 hexadecimal digits.
// The text is kept as written; equality and hashing use the decoded bytes, so letter
// case does not matter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "support/error.h"
#include "types/hash_sink.h"
#include "types/shared_text.h"
#include "types/value_writer.h"

namespace vorelm::types {

class EthAddrParseError {
 public:
  explicit EthAddrParseError(std::string text) : text_(std::move(text)) {}
  const std::string& rejected() const { return text_; }
  // "The address <text> should be a valid crypto address (^0x[0-9a-fA-F]{40}$)"
  std::string text() const;
  Error to_error() const { return Error(text()); }
  bool operator==(const EthAddrParseError&) const = default;

 private:
  std::string text_;
};

class EthAddress {
 public:
  static constexpr std::string_view kPattern = "^0x[0-9a-fA-F]{40}$";
  using Bytes = std::array<std::uint8_t, 20>;

  static std::expected<EthAddress, EthAddrParseError> parse(std::string text);

  const Bytes& bytes() const { return bytes_; }
  std::string_view text() const { return text_.view(); }
  const std::string& str() const { return text_.str(); }
  const SharedText& shared_text() const { return text_; }

  bool operator==(const EthAddress& other) const { return bytes_ == other.bytes_; }
  // The 20 bytes as a byte sequence: their count, then the bytes.
  void hash_into(HashSink& sink) const;
  // Stored as its text, as written.
  void serialise(ValueWriter& out) const { out.text(text()); }

 private:
  EthAddress(std::string text, const Bytes& bytes) : text_(std::move(text)), bytes_(bytes) {}
  SharedText text_;
  Bytes bytes_;
};

}  // namespace vorelm::types

template <>
struct std::hash<vorelm::types::EthAddress> {
  std::size_t operator()(const vorelm::types::EthAddress& value) const noexcept {
    return vorelm::types::in_process_hash(value);
  }
};
