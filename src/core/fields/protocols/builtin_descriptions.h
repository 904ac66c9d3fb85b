// The protocol descriptions shipped with the library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fields/config/protocol_description.h"
#include "fields/protocols/builtin_description_texts.h"
#include "support/error.h"

namespace vorelm {

enum class BuiltinProtocol : std::uint8_t { UniswapV2, UniswapV3, CurveStable, CurveCrypto, AaveV3, CompoundV2 };

// How the Python method of a built-in takes the protocol's name and tokens.
enum class BuiltinArguments : std::uint8_t {
  TokenPair,     // (name, token0, token1, address=None)
  TokenList,     // (name, tokens, address=None)
  MarketTokens,  // (tokens): (symbol, address or None) pairs; registered under the slug
};

struct BuiltinProtocolEntry {
  BuiltinProtocol protocol;
  // "uniswap_v2": the method is add_<slug>_protocol, the builder's messages name it so,
  // and a market is registered under it.
  std::string_view slug;
  // The shipped YAML text.
  const std::string_view* description;
  BuiltinArguments arguments;
  // How the method's help names the protocol, wording kept as users know it.
  std::string_view help_subject;
};

// Every built-in protocol, in BuiltinProtocol order. Registration, the Python methods and
// their help are made from these rows; a test checks the stubs and the guide against the
// methods.
inline constexpr std::array<BuiltinProtocolEntry, 6> kBuiltinProtocols = {{
    {BuiltinProtocol::UniswapV2, "uniswap_v2", &kUniswapV2Description, BuiltinArguments::TokenPair, "UniswapV2"},
    {BuiltinProtocol::UniswapV3, "uniswap_v3", &kUniswapV3Description, BuiltinArguments::TokenPair, "UniswapV3"},
    {BuiltinProtocol::CurveStable, "curve_stable", &kCurveStableDescription, BuiltinArguments::TokenList,
     "an Curve stable"},
    {BuiltinProtocol::CurveCrypto, "curve_crypto", &kCurveCryptoDescription, BuiltinArguments::TokenList,
     "an Curve crypto"},
    {BuiltinProtocol::AaveV3, "aave_v3", &kAaveV3Description, BuiltinArguments::MarketTokens, "an Aave V3"},
    {BuiltinProtocol::CompoundV2, "compound_v2", &kCompoundV2Description, BuiltinArguments::MarketTokens,
     "a Compound V2"},
}};

constexpr const BuiltinProtocolEntry& builtin_protocol_entry(BuiltinProtocol protocol) {
  return kBuiltinProtocols[static_cast<std::size_t>(protocol)];
}

// The shipped description, read and validated on first use and kept. A text that fails
// (which the tests rule out) gives "Failed to parse <slug> metric name config" with the
// reader's error as cause.
Result<ProtocolParserConfig> builtin_description(BuiltinProtocol protocol);

}  // namespace vorelm
