/*
 * Validates single token symbols and splits "base/quote" texts into ordered pairs of distinct
 * symbols. TokenSymbolPair::parse finds the first slash and creates each side through
 * TokenSymbol::create. It reports a missing slash, an invalid side or equal sides as separate
 * error alternatives, and TokenSymbolPairError::text renders each alternative as a message.
 */
#include "types/token_symbol.h"

namespace vorelm::types {

bool TokenSymbol::matches(std::string_view text) {
  // "/" is a single byte that never occurs inside a multi-byte UTF-8 sequence, so a
  // byte scan is the whole-text match of the pattern.
  return !text.empty() && text.find('/') == std::string_view::npos;
}

std::expected<TokenSymbol, ValidationReport> TokenSymbol::create(std::string text) {
  if (!matches(text)) return std::unexpected(ValidationReport::pattern_mismatch(kPattern));
  return TokenSymbol(std::move(text));
}

std::string TokenSymbolPairError::text() const {
  struct Visitor {
    std::string operator()(const InvalidFormat& e) const { return e.text + " is not a valid token pair"; }
    std::string operator()(const TokensCannotBeTheSame& e) const {
      std::string out = "Tokens in token pair ";
      out += e.symbol.text();
      out += '/';
      // Both sides are equal here, so the one stored symbol is written on each side of the slash.
      out += e.symbol.text();
      out += " cannot be the same";
      return out;
    }
    std::string operator()(const InvalidToken& e) const { return e.report.text(); }
  };
  return std::visit(Visitor{}, value_);
}

std::expected<TokenSymbolPair, TokenSymbolPairError> TokenSymbolPair::parse(std::string_view text) {
  const std::size_t slash = text.find('/');
  // Text with no slash at all, the empty text included, is an InvalidFormat error carrying the
  // whole input.
  if (slash == std::string_view::npos) {
    return std::unexpected(TokenSymbolPairError(TokenSymbolPairError::InvalidFormat{std::string(text)}));
  }
  // Empty sides, as in "ETH/" or "/USDC", fail here because a symbol needs at least one character;
  // the base is checked before the quote.
  auto base = TokenSymbol::create(std::string(text.substr(0, slash)));
  if (!base) return std::unexpected(TokenSymbolPairError(TokenSymbolPairError::InvalidToken{std::move(base).error()}));
  auto quote = TokenSymbol::create(std::string(text.substr(slash + 1)));
  if (!quote) return std::unexpected(TokenSymbolPairError(TokenSymbolPairError::InvalidToken{std::move(quote).error()}));
  // The comparison is case-sensitive, so "eth/ETH" is accepted as a pair.
  if (*base == *quote) {
    return std::unexpected(TokenSymbolPairError(TokenSymbolPairError::TokensCannotBeTheSame{std::move(*base)}));
  }
  return TokenSymbolPair(std::move(*base), std::move(*quote));
}

std::string TokenSymbolPair::text() const {
  std::string out(base_.text());
  out += '/';
  out += quote_.text();
  return out;
}

}  // namespace vorelm::types
