#include "fields/protocols/builtin_descriptions.h"

#include <cstddef>
#include <optional>

#include "fields/protocols/builtin_description_texts.h"

namespace vorelm {

namespace {

Error builtin_failure(BuiltinProtocol protocol, Error cause) {
  return std::move(cause).context("Failed to parse " + std::string(builtin_protocol_slug(protocol)) +
                                  " metric name config");
}

Result<ProtocolParserConfig> read_builtin(BuiltinProtocol protocol) {
  auto description = read_description_yaml(builtin_description_text(protocol));
  if (!description) return Unexpected(builtin_failure(protocol, std::move(description).error()));
  return description;
}

}  // namespace

std::string_view builtin_description_text(BuiltinProtocol protocol) {
  switch (protocol) {
    case BuiltinProtocol::UniswapV2: return kUniswapV2Description;
    case BuiltinProtocol::UniswapV3: return kUniswapV3Description;
    case BuiltinProtocol::CurveStable: return kCurveStableDescription;
    case BuiltinProtocol::CurveCrypto: return kCurveCryptoDescription;
    case BuiltinProtocol::AaveV3: return kAaveV3Description;
    case BuiltinProtocol::CompoundV2: return kCompoundV2Description;
  }
  internal_failure("Unknown built-in protocol");
}

std::string_view builtin_protocol_slug(BuiltinProtocol protocol) {
  switch (protocol) {
    case BuiltinProtocol::UniswapV2: return "uniswap_v2";
    case BuiltinProtocol::UniswapV3: return "uniswap_v3";
    case BuiltinProtocol::CurveStable: return "curve_stable";
    case BuiltinProtocol::CurveCrypto: return "curve_crypto";
    case BuiltinProtocol::AaveV3: return "aave_v3";
    case BuiltinProtocol::CompoundV2: return "compound_v2";
  }
  internal_failure("Unknown built-in protocol");
}

Result<ProtocolParserConfig> builtin_description(BuiltinProtocol protocol) {
  // Thread-safe one-time initialisation; the texts never change, so neither does the
  // outcome of reading them.
  static const std::array<Result<ProtocolParserConfig>, kBuiltinProtocols.size()> cache = [] {
    return std::array<Result<ProtocolParserConfig>, kBuiltinProtocols.size()>{
        read_builtin(BuiltinProtocol::UniswapV2),   read_builtin(BuiltinProtocol::UniswapV3),
        read_builtin(BuiltinProtocol::CurveStable), read_builtin(BuiltinProtocol::CurveCrypto),
        read_builtin(BuiltinProtocol::AaveV3),      read_builtin(BuiltinProtocol::CompoundV2),
    };
  }();
  return cache[static_cast<std::size_t>(protocol)];
}

}  // namespace vorelm
