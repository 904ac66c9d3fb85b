/*
 * Implements the token whitelist: a vector of symbols in insertion order plus a map from each
 * symbol's text to its position, and lookups that turn text into positions. Texts are first parsed
 * into a TokenSymbol or TokenSymbolPair and then looked up with find. Failures become
 * WhitelistError or PairLookupError, and lookup_error turns either into an Error with the declared
 * symbols attached when a symbol was missing. from_symbols and extend both add symbols through
 * insert, the one method that writes both symbols_ and positions_, which keeps the two in step.
 */
#include "fields/whitelist.h"

#include "fields/field_errors.h"

namespace vorelm {

void WhitelistIndex::serialise(types::ValueWriter& out) const {
  out.begin_sequence(2);
  out.unsigned_integer(position);
  out.null();
  out.end_sequence();
}

void TokenIdPair::serialise(types::ValueWriter& out) const {
  out.begin_record(2);
  out.field("base");
  base.serialise(out);
  out.field("quote");
  quote.serialise(out);
  out.end_record();
}

namespace {

std::string symbol_not_found_text(const types::TokenSymbol& symbol) {
  std::string out = "Symbol ";
  out += symbol.text();
  out += " is not allowed here";
  return out;
}

}  // namespace

// The variant has only two alternatives, so when it is not SymbolNotFound the std::get reads
// SymbolParseError.
std::string WhitelistError::text() const {
  if (const auto* missing = std::get_if<SymbolNotFound>(&value_)) return symbol_not_found_text(missing->symbol);
  return std::get<SymbolParseError>(value_).report.text();
}

std::string PairLookupError::text() const {
  if (const auto* missing = std::get_if<WhitelistError::SymbolNotFound>(&value_)) {
    return symbol_not_found_text(missing->symbol);
  }
  return std::get<types::TokenSymbolPairError>(value_).text();
}

namespace {

// The symbol a failed lookup did not find, if that was the failure.
const types::TokenSymbol* missing_symbol(const WhitelistError& error) {
  const auto* missing = std::get_if<WhitelistError::SymbolNotFound>(&error.value());
  return missing ? &missing->symbol : nullptr;
}

const types::TokenSymbol* missing_symbol(const PairLookupError& error) {
  const auto* missing = std::get_if<WhitelistError::SymbolNotFound>(&error.value());
  return missing ? &missing->symbol : nullptr;
}

}  // namespace

// A parse failure has no missing symbol, so it is returned as the plain error. Only an unknown
// symbol gets the help listing every declared symbol, in whitelist order.
template <class LookupError>
static Error whitelist_lookup_error(const LookupError& error, const std::vector<types::TokenSymbol>& symbols) {
  Error out = error.to_error();
  const types::TokenSymbol* missing = missing_symbol(error);
  if (missing == nullptr) return out;
  std::vector<std::string> declared;
  for (const types::TokenSymbol& symbol : symbols) declared.emplace_back(symbol.text());
  return std::move(out).with_help(ErrorHelp::UnknownName{NameKind::Symbol, std::string(missing->text()), std::move(declared)});
}

Error Whitelist::lookup_error(const WhitelistError& error) const { return whitelist_lookup_error(error, symbols_); }
Error Whitelist::lookup_error(const PairLookupError& error) const { return whitelist_lookup_error(error, symbols_); }

Whitelist Whitelist::from_symbols(std::span<const types::TokenSymbol> symbols) {
  Whitelist list;
  for (const types::TokenSymbol& symbol : symbols) list.insert(symbol);
  return list;
}

// Every text is validated before anything is inserted, so the call is all-or-nothing. If the third
// of three texts is rejected, the first two are not added either. Texts that repeat each other or
// an existing symbol are dropped silently by insert.
std::expected<void, types::ValidationReport> Whitelist::extend(std::span<const std::string> texts) {
  std::vector<types::TokenSymbol> checked;
  checked.reserve(texts.size());
  for (const std::string& text : texts) {
    auto symbol = types::TokenSymbol::create(text);
    if (!symbol) return std::unexpected(std::move(symbol).error());
    checked.push_back(std::move(*symbol));
  }
  for (types::TokenSymbol& symbol : checked) insert(std::move(symbol));
  return {};
}

// The map key is a view of the text now owned by symbols_.back(), not of the moved-from parameter.
// The position is the new size minus one, so the third symbol inserted gets position 2.
bool Whitelist::insert(types::TokenSymbol symbol) {
  if (positions_.contains(symbol.text())) return false;
  symbols_.push_back(std::move(symbol));
  positions_.emplace(symbols_.back().text(), symbols_.size() - 1);
  return true;
}

std::optional<WhitelistIndex> Whitelist::find(const types::TokenSymbol& symbol) const {
  const auto found = positions_.find(symbol.text());
  if (found == positions_.end()) return std::nullopt;
  return WhitelistIndex{found->second};
}

// Text that fails to parse becomes SymbolParseError. Text that parses but is not listed becomes
// SymbolNotFound and carries the parsed symbol.
std::expected<WhitelistIndex, WhitelistError> Whitelist::index_of(std::string_view text) const {
  auto symbol = types::TokenSymbol::create(std::string(text));
  if (!symbol) return std::unexpected(WhitelistError(WhitelistError::SymbolParseError{std::move(symbol).error()}));
  if (auto index = find(*symbol)) return *index;
  return std::unexpected(WhitelistError(WhitelistError::SymbolNotFound{std::move(*symbol)}));
}

// The base is looked up before the quote, so when both are missing the error names only the base.
std::expected<TokenIdPair, PairLookupError> Whitelist::pair_of(std::string_view text) const {
  auto pair = types::TokenSymbolPair::parse(text);
  if (!pair) return std::unexpected(PairLookupError(std::move(pair).error()));
  const auto base = find(pair->base());
  if (!base) return std::unexpected(PairLookupError(WhitelistError::SymbolNotFound{pair->base()}));
  const auto quote = find(pair->quote());
  if (!quote) return std::unexpected(PairLookupError(WhitelistError::SymbolNotFound{pair->quote()}));
  return TokenIdPair{*base, *quote};
}

// Positions count from 0, so position 3 in a list of 3 symbols is past the end and is reported
// through internal_failure rather than read.
const types::TokenSymbol& Whitelist::symbol_at(WhitelistIndex index) const {
  if (index.position >= symbols_.size()) {
    internal_failure("Whitelist index " + std::to_string(index.position) + " is outside a whitelist of " +
                     std::to_string(symbols_.size()) + " symbols");
  }
  return symbols_[index.position];
}

// Symbols are written in position order, so a stored position i names the i-th string of this
// sequence.
void Whitelist::serialise(types::ValueWriter& out) const {
  out.begin_sequence(symbols_.size());
  for (const types::TokenSymbol& symbol : symbols_) out.text(symbol.text());
  out.end_sequence();
}

// Checks the same bound symbol_at enforces, but returns a mismatch error instead: position 2 in a
// whitelist of 2 tokens fails. A missing whitelist fails whatever the position.
Result<void> check_stored_position(WhitelistIndex index, const Whitelist* whitelist) {
  if (whitelist == nullptr) return Unexpected(stored_field_mismatch_error("a token position without a whitelist"));
  if (index.position >= whitelist->size()) {
    return Unexpected(stored_field_mismatch_error("token position " + std::to_string(index.position) +
                                                  " outside a whitelist of " + std::to_string(whitelist->size()) +
                                                  " tokens"));
  }
  return {};
}

}  // namespace vorelm
