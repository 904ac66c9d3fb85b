// Registering protocols on a parameters builder: the eight protocol methods of the
// Python `Parameters` class call these once their arguments are converted.
//
// Each one validates everything before it touches the registry, so a failing call
// leaves the builder unchanged. The steps run in a fixed order and the first failure
// is reported: parameter texts, then the description, the reserved-word check, the
// binding of the parameter values, and the registry insertion (name and duplicates).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "codec/doc_value.h"
#include "fields/config/protocol_description.h"
#include "params/parameters.h"
#include "support/error.h"

namespace vorelm {

// One item of the `tokens` argument of the lending-market methods: a token symbol and
// an accompanying text (or None in Python) that the registration does not use.
using TokenPairArgument = std::pair<std::string, std::optional<std::string>>;

// A caller's description and parameter texts. Every parameter text is parsed first, in
// order, as one JSON document (a string needs its quotes) or one YAML document (a plain
// scalar such as USDC is a string); the first that fails gives "Failed to parse metric
// name config parameter at index <i> for protocol <name>". Then the description: a
// failure gives "Failed to parse metric name config for protocol <name>". Both carry
// the underlying error as cause.
Result<void> add_protocol_json(Parameters& parameters, std::string_view config, std::string_view name,
                               std::span<const std::string> parameter_texts);
Result<void> add_protocol_yaml(Parameters& parameters, std::string_view config, std::string_view name,
                               std::span<const std::string> parameter_texts);

// The built-in descriptions, with the one parameter value [token0, token1] or [tokens...].
// `address` is accepted for the Python signature's sake and plays no part.
Result<void> add_uniswap_v2_protocol(Parameters& parameters, std::string_view name, std::string_view token0,
                                     std::string_view token1, const std::optional<std::string>& address = std::nullopt);
Result<void> add_uniswap_v3_protocol(Parameters& parameters, std::string_view name, std::string_view token0,
                                     std::string_view token1, const std::optional<std::string>& address = std::nullopt);
Result<void> add_curve_stable_protocol(Parameters& parameters, std::string_view name,
                                       std::span<const std::string> tokens,
                                       const std::optional<std::string>& address = std::nullopt);
Result<void> add_curve_crypto_protocol(Parameters& parameters, std::string_view name,
                                       std::span<const std::string> tokens,
                                       const std::optional<std::string>& address = std::nullopt);
// Registered under "aave_v3" and "compound_v2", with the first items of the pairs as
// the whitelist; the second items play no part.
Result<void> add_aave_v3_protocol(Parameters& parameters, std::span<const TokenPairArgument> tokens);
Result<void> add_compound_v2_protocol(Parameters& parameters, std::span<const TokenPairArgument> tokens);

// The registration shared by all of the above, given a validated description, the
// requested name and the parameter values: the description's singleton name replaces
// `name` when it has one; "all", "variables" and "common" are refused with "Cannot add
// <description name> protocol with reserved word '<name>'"; the values are bound to
// the components (binding errors as they are); the two parsers are built and entered
// in the registry (identifier or address error, "Protocol already exists <key>").
Result<void> register_protocol(Parameters& parameters, const ProtocolParserConfig& description, std::string_view name,
                               std::span<const DocValue> values);

}  // namespace vorelm
