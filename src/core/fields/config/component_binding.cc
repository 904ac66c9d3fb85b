/*
 * Binds the component kinds asked for by a description to the caller's parameter values.
 * bind_components walks both lists together. For a token whitelist it passes the value to
 * read_token_array, which requires an array of strings, validates each string as a token symbol
 * and builds the whitelist from the results.
 */
#include "fields/config/component_binding.h"

#include <algorithm>

#include "codec/doc_error.h"
#include "types/token_symbol.h"

namespace vorelm {

namespace {

// The parameter values are plain values, not a document being read, so their errors
// carry no source position.
Result<Whitelist> read_token_array(const DocValue& value) {
  const DocArray* items = value.as_array();
  // A value that is not an array fails before any element is looked at.
  if (items == nullptr) return fail(invalid_type_message(value, "a sequence"));
  std::vector<types::TokenSymbol> symbols;
  symbols.reserve(items->size());
  for (const DocValue& item : *items) {
    const std::string* text = item.as_string();
    if (text == nullptr) return fail(invalid_type_message(item, "a string"));
    auto symbol = types::TokenSymbol::create(*text);
    if (!symbol) return Unexpected(symbol.error().to_error());
    symbols.push_back(std::move(*symbol));
  }
  // The whitelist is built only after every element has been validated, so one bad symbol fails
  // the whole array.
  return Whitelist::from_symbols(symbols);
}

}  // namespace

Result<std::vector<ConfigFieldComponent>> bind_components(std::span<const ConfigFieldComponentType> components,
                                                          std::span<const DocValue> values) {
  // Example: two components with three values binds two, and three components with one value binds
  // one.
  const std::size_t count = std::min(components.size(), values.size());
  std::vector<ConfigFieldComponent> bound;
  bound.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    switch (components[i]) {
      case ConfigFieldComponentType::TokenWhitelist:
        bound.push_back(
            ConfigFieldComponent::token_whitelist(VORELM_TRY_CONTEXT(read_token_array(values[i]), "Expected Token array")));
        break;
    }
  }
  return bound;
}

}  // namespace vorelm
