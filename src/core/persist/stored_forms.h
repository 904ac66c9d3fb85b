// The two stored forms of the objects the module hands out: the MessagePack state of
// pickling (sealed parameters, compiled expressions and conditions) and the JSON
// document of sealed parameters. An absent value is the uninitialised object.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "analysis/compile.h"
#include "params/sealed_parameters.h"
#include "params/signature.h"
#include "persist/stored_readers.h"
#include "support/error.h"

namespace vorelm::persist {

// Writing fails only for a value nested deeper than the matching reader accepts, so
// that nothing is handed out that cannot be read back.
Result<std::string> encode_sealed_state(const SealedParameters* sealed);
Result<std::optional<SealedParameters>> decode_sealed_state(std::string_view bytes);

Result<std::string> encode_expression_state(const CompiledExpression* compiled);
Result<std::optional<CompiledExpression>> decode_expression_state(std::string_view bytes);
Result<std::string> encode_condition_state(const CompiledCondition* compiled);
Result<std::optional<CompiledCondition>> decode_condition_state(std::string_view bytes);

// {"internal":null} or {"internal":<SealedParameters>} on one line.
Result<std::string> sealed_to_json(const SealedParameters* sealed);
Result<std::optional<SealedParameters>> sealed_from_json(std::string_view text);

// The refusal of a value too deep for its reader.
std::string too_deep_to_store_message(std::size_t depth, std::size_t limit);

}  // namespace vorelm::persist
