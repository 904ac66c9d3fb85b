// The protocol descriptions shipped with the library.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "fields/config/protocol_description.h"
#include "support/error.h"

namespace vorelm {

enum class BuiltinProtocol : std::uint8_t { UniswapV2, UniswapV3, CurveStable, CurveCrypto, AaveV3, CompoundV2 };

inline constexpr std::array<BuiltinProtocol, 6> kBuiltinProtocols = {
    BuiltinProtocol::UniswapV2,   BuiltinProtocol::UniswapV3, BuiltinProtocol::CurveStable,
    BuiltinProtocol::CurveCrypto, BuiltinProtocol::AaveV3,    BuiltinProtocol::CompoundV2,
};

// The shipped YAML text.
std::string_view builtin_description_text(BuiltinProtocol protocol);
// "uniswap_v2", ..., "compound_v2": the name the builder's messages use.
std::string_view builtin_protocol_slug(BuiltinProtocol protocol);

// The shipped description, read and validated on first use and kept. A text that fails
// (which the tests rule out) gives "Failed to parse <slug> metric name config" with the
// reader's error as cause.
Result<ProtocolParserConfig> builtin_description(BuiltinProtocol protocol);

}  // namespace vorelm
