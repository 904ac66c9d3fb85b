// The YAML texts of the built-in protocol descriptions, compiled into the library.
// Read them through builtin_descriptions.h, which validates them.
#pragma once

#include <string_view>

namespace vorelm {

extern const std::string_view kUniswapV2Description;
extern const std::string_view kUniswapV3Description;
extern const std::string_view kCurveStableDescription;
extern const std::string_view kCurveCryptoDescription;
extern const std::string_view kAaveV3Description;
extern const std::string_view kCompoundV2Description;

}  // namespace vorelm
