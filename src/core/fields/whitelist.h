// Ordered token lists and positions into them. A field stores a token as its position
// in its parser's whitelist; whitelists only grow, so a position stays valid for the
// life of the parameters and of their sealed copies.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "support/error.h"
#include "types/hash_sink.h"
#include "types/token_symbol.h"
#include "types/validation_report.h"
#include "types/value_writer.h"

namespace vorelm {

// Position of a token symbol in a whitelist, from 0.
struct WhitelistIndex {
  std::size_t position = 0;

  bool operator==(const WhitelistIndex&) const = default;
  void hash_into(types::HashSink& sink) const { sink.write_u64(position); }
  // A two-element tuple: the position, then the unit marker ([3, null] in JSON).
  void serialise(types::ValueWriter& out) const;
};

// A token pair by position.
struct TokenIdPair {
  WhitelistIndex base;
  WhitelistIndex quote;

  bool operator==(const TokenIdPair&) const = default;
  void hash_into(types::HashSink& sink) const {
    base.hash_into(sink);
    quote.hash_into(sink);
  }
  // A record with the fields base and quote.
  void serialise(types::ValueWriter& out) const;
};

// The error of a symbol lookup.
class WhitelistError {
 public:
  struct SymbolNotFound {
    types::TokenSymbol symbol;
    bool operator==(const SymbolNotFound&) const = default;
  };
  struct SymbolParseError {
    types::ValidationReport report;
    bool operator==(const SymbolParseError&) const = default;
  };
  using Variant = std::variant<SymbolNotFound, SymbolParseError>;

  WhitelistError(Variant value) : value_(std::move(value)) {}
  const Variant& value() const { return value_; }
  // "Symbol <symbol> is not allowed here", or the report's text.
  std::string text() const;
  Error to_error() const { return Error(text()); }
  bool operator==(const WhitelistError&) const = default;

 private:
  Variant value_;
};

// The error of a pair lookup: the pair did not parse, or one of its symbols is missing.
class PairLookupError {
 public:
  using Variant = std::variant<types::TokenSymbolPairError, WhitelistError::SymbolNotFound>;

  PairLookupError(Variant value) : value_(std::move(value)) {}
  const Variant& value() const { return value_; }
  std::string text() const;
  Error to_error() const { return Error(text()); }
  bool operator==(const PairLookupError&) const = default;

 private:
  Variant value_;
};

class Whitelist {
 public:
  Whitelist() = default;

  // Keeps the first occurrence of each symbol, in the given order.
  static Whitelist from_symbols(std::span<const types::TokenSymbol> symbols);

  // Checks every text first (the first rejected text fails the call and nothing is
  // added), then appends, in order, each symbol not yet listed.
  std::expected<void, types::ValidationReport> extend(std::span<const std::string> texts);
  // Appends `symbol` unless it is listed; false when it was.
  bool insert(types::TokenSymbol symbol);

  std::expected<WhitelistIndex, WhitelistError> index_of(std::string_view text) const;
  // Parses "BASE/QUOTE", then looks up the base and then the quote.
  std::expected<TokenIdPair, PairLookupError> pair_of(std::string_view text) const;
  // The position of a symbol (exact, case-sensitive text equality), if listed.
  std::optional<WhitelistIndex> find(const types::TokenSymbol& symbol) const;
  // `index` must come from this whitelist or a smaller copy of it (anything else is an
  // internal failure).
  const types::TokenSymbol& symbol_at(WhitelistIndex index) const;

  const std::vector<types::TokenSymbol>& symbols() const { return symbols_; }

  // The lookup error with this list's symbols attached for suggestions.
  Error lookup_error(const WhitelistError& error) const;
  Error lookup_error(const PairLookupError& error) const;
  std::size_t size() const { return symbols_.size(); }
  bool empty() const { return symbols_.empty(); }

  // A sequence of symbol strings.
  void serialise(types::ValueWriter& out) const;
  bool operator==(const Whitelist& other) const { return symbols_ == other.symbols_; }

 private:
  std::vector<types::TokenSymbol> symbols_;
  // Each symbol's position, keyed by views of the symbols' own texts (shared buffers that
  // neither move nor change while a symbol holds them, in this list and its copies), so
  // that adding or finding a symbol costs one hash however many are listed.
  std::unordered_map<std::string_view, std::size_t> positions_;
};

// For a parser's check_field: a stored token position must fall inside the whitelist
// (null when the parser has none) that symbol_at will read it from.
Result<void> check_stored_position(WhitelistIndex index, const Whitelist* whitelist);

}  // namespace vorelm

template <>
struct std::hash<vorelm::WhitelistIndex> {
  std::size_t operator()(const vorelm::WhitelistIndex& index) const noexcept {
    return std::hash<std::size_t>()(index.position);
  }
};
