/*
 * Maps the parameter types to and from their texts, using the enumeration's value as the index
 * into fixed tables.
 */
#include "fields/config/parameter_type.h"

#include <cstddef>

namespace vorelm {

namespace {

// Kept in the enumeration's order, like kParameterTypeTexts, since both tables are indexed by the
// enum value.
constexpr std::array<std::string_view, 12> kVariantNames = {
    "Token",      "OptionalToken",      "TokenPair",           "OptionalTokenPair",
    "Identifier", "OptionalIdentifier", "IdentifierOrAddress", "OptionalIdentifierOrAddress",
    "Address",    "OptionalAddress",    "String",              "OptionalString",
};

}  // namespace

std::string_view parameter_type_text(ConfigFieldParameterType type) {
  return kParameterTypeTexts[static_cast<std::size_t>(type)];
}

std::string_view parameter_type_variant_name(ConfigFieldParameterType type) {
  return kVariantNames[static_cast<std::size_t>(type)];
}

std::optional<ConfigFieldParameterType> parameter_type_from_text(std::string_view text) {
  // A linear scan; the matching index is the enum value because the text table follows the
  // enumeration.
  for (std::size_t i = 0; i < kParameterTypeTexts.size(); ++i) {
    if (kParameterTypeTexts[i] == text) return static_cast<ConfigFieldParameterType>(i);
  }
  return std::nullopt;
}

std::optional<ConfigFieldComponentType> component_type_from_text(std::string_view text) {
  if (text == kComponentTypeTexts[0]) return ConfigFieldComponentType::TokenWhitelist;
  return std::nullopt;
}

}  // namespace vorelm
