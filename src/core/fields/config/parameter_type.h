// The value types a metric option may declare, and the component types a protocol
// description may ask for. Both are read from description texts and written to the
// stored forms by those same texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorelm {

// Order fixes the stored alternative index; every optional type directly follows its
// required counterpart.
enum class ConfigFieldParameterType : std::uint8_t {
  Token,
  OptionalToken,
  TokenPair,
  OptionalTokenPair,
  Identifier,
  OptionalIdentifier,
  IdentifierOrAddress,
  OptionalIdentifierOrAddress,
  Address,
  OptionalAddress,
  String,
  OptionalString,
};

// The texts a description writes, in the order of the enumeration.
inline constexpr std::array<std::string_view, 12> kParameterTypeTexts = {
    "Token",      "Option<Token>",      "TokenPair",           "Option<TokenPair>",
    "Identifier", "Option<Identifier>", "IdentifierOrAddress", "Option<IdentifierOrAddress>",
    "Address",    "Option<Address>",    "String",              "Option<String>",
};

// "Option<Token>" for OptionalToken: the text descriptions and stored forms use.
std::string_view parameter_type_text(ConfigFieldParameterType type);
// "OptionalToken": for debugging texts only.
std::string_view parameter_type_variant_name(ConfigFieldParameterType type);
// Exact, case-sensitive match against kParameterTypeTexts.
std::optional<ConfigFieldParameterType> parameter_type_from_text(std::string_view text);

// An omitted option of this type binds to no value instead of failing.
constexpr bool is_optional(ConfigFieldParameterType type) { return static_cast<std::uint8_t>(type) % 2 == 1; }

// The one kind of component a description can ask the caller for.
enum class ConfigFieldComponentType : std::uint8_t { TokenWhitelist };

inline constexpr std::array<std::string_view, 1> kComponentTypeTexts = {"Whitelist<Token>"};

std::optional<ConfigFieldComponentType> component_type_from_text(std::string_view text);

}  // namespace vorelm
