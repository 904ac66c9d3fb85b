// Token symbols ("ETH", "USDC") and ordered pairs of distinct symbols ("ETH/USDC").
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "support/error.h"
#include "types/hash_sink.h"
#include "types/shared_text.h"
#include "types/validation_report.h"
#include "types/value_writer.h"

namespace vorelm::types {

// Wraps text that passed matches; the constructor is private, so instances come only from create
// or from copies.
class TokenSymbol {
 public:
  static constexpr std::string_view kPattern = "^[^/]+$";

  // Any non-empty text without "/" (kept exactly, spaces and case included).
  static std::expected<TokenSymbol, ValidationReport> create(std::string text);
  static bool matches(std::string_view text);

  std::string_view text() const { return text_.view(); }
  const std::string& str() const { return text_.str(); }
  const SharedText& shared_text() const { return text_; }

  // Case-sensitive: "eth" and "ETH" are different symbols.
  bool operator==(const TokenSymbol& other) const { return text() == other.text(); }
  // Writes the text and then the 0xFF end marker, so hashing a pair base then quote keeps ("ab",
  // "c") apart from ("a", "bc").
  void hash_into(HashSink& sink) const { sink.write_text(text()); }
  // Stored as its text.
  void serialise(ValueWriter& out) const { out.text(text()); }

 private:
  explicit TokenSymbol(std::string text) : text_(std::move(text)) {}
  SharedText text_;
};

// The failure of TokenSymbolPair::parse, recording which of its three checks rejected the input.
class TokenSymbolPairError {
 public:
  struct InvalidFormat {
    std::string text;
    bool operator==(const InvalidFormat&) const = default;
  };
  // Holds the base symbol, which equals the quote.
  struct TokensCannotBeTheSame {
    TokenSymbol symbol;
    bool operator==(const TokensCannotBeTheSame&) const = default;
  };
  // The report from TokenSymbol::create for whichever side failed first.
  struct InvalidToken {
    ValidationReport report;
    bool operator==(const InvalidToken&) const = default;
  };
  using Variant = std::variant<InvalidFormat, TokensCannotBeTheSame, InvalidToken>;

  TokenSymbolPairError(Variant value) : value_(std::move(value)) {}

  const Variant& value() const { return value_; }
  std::string text() const;
  Error to_error() const { return Error(text()); }
  bool operator==(const TokenSymbolPairError&) const = default;

 private:
  Variant value_;
};

class TokenSymbolPair {
 public:
  // Splits at the first "/": "A/B/C" fails because "B/C" is not a symbol.
  static std::expected<TokenSymbolPair, TokenSymbolPairError> parse(std::string_view text);

  const TokenSymbol& base() const { return base_; }
  const TokenSymbol& quote() const { return quote_; }
  // base + "/" + quote
  std::string text() const;

  // Defaulted equality compares base, then quote, so "A/B" and "B/A" are different pairs.
  bool operator==(const TokenSymbolPair&) const = default;
  void hash_into(HashSink& sink) const {
    base_.hash_into(sink);
    quote_.hash_into(sink);
  }
  // Stored as its text form, base "/" quote.
  void serialise(ValueWriter& out) const { out.text(text()); }

 private:
  // Private, so parse is the only way in, and it has already checked that both sides are valid and
  // distinct.
  TokenSymbolPair(TokenSymbol base, TokenSymbol quote) : base_(std::move(base)), quote_(std::move(quote)) {}
  TokenSymbol base_;
  TokenSymbol quote_;
};

}  // namespace vorelm::types

template <>
struct std::hash<vorelm::types::TokenSymbol> {
  // Hashes the text with the standard string hasher rather than HashSink, so this value differs
  // from the structural hash of the symbol.
  std::size_t operator()(const vorelm::types::TokenSymbol& value) const noexcept {
    return std::hash<std::string_view>()(value.text());
  }
};

template <>
struct std::hash<vorelm::types::TokenSymbolPair> {
  // Uses the structural hash over both symbols, each as its text followed by the end marker.
  std::size_t operator()(const vorelm::types::TokenSymbolPair& value) const noexcept {
    return vorelm::types::in_process_hash(value);
  }
};
