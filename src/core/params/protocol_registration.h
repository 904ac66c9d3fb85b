// Registering protocols on a parameters builder: the protocol methods of the Python
// `Parameters` class call these once their arguments are converted.
//
// Each one validates everything before it touches the registry, so a failing call
// leaves the builder unchanged. The steps run in a fixed order and the first failure
// is reported: parameter texts, then the description, the reserved-word check, the
// binding of the parameter values, and the registry insertion (name and duplicates).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "codec/doc_value.h"
#include "fields/config/protocol_description.h"
#include "fields/protocols/builtin_descriptions.h"
#include "params/parameters.h"
#include "support/error.h"

namespace vorelm {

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

// A built-in protocol (see kBuiltinProtocols) with the one parameter value [tokens...].
// `name` is the requested name; a market (BuiltinArguments::MarketTokens) is registered
// under its slug instead, as its description's singleton also says.
Result<void> add_builtin_protocol(Parameters& parameters, BuiltinProtocol protocol, std::string_view name,
                                  std::span<const std::string_view> tokens);

// The registration shared by all of the above, given a validated description, the
// requested name and the parameter values: the description's singleton name replaces
// `name` when it has one; "all", "variables" and "common" are refused with "Cannot add
// <description name> protocol with reserved word '<name>'"; the values are bound to
// the components (binding errors as they are); the two parsers are built and entered
// in the registry (identifier or address error, "Protocol already exists <key>").
Result<void> register_protocol(Parameters& parameters, const ProtocolParserConfig& description, std::string_view name,
                               std::span<const DocValue> values);

}  // namespace vorelm
