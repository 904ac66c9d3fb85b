// Messages about a document value, phrased once for every typed reader, and placed at
// the value's source position in the way of the format it came from.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "codec/doc_value.h"
#include "support/error.h"

namespace vorelm {

// " at line L column C": for JSON the place a streaming reader stops after the value
// (its last byte; for a map, its closing brace), for YAML the value's start mark.
// Empty for MessagePack (its messages carry no position) and for values built in code.
std::string doc_position_suffix(const DocValue& at);
// The same for a value from `origin`.
std::string position_suffix(const DocOrigin& origin);

// `message` + the position suffix of `at`.
std::string message_at(const DocValue& at, std::string_view message);
Error error_at(const DocValue& at, std::string_view message);

// What a value is, for "invalid type" messages: "null", "boolean `true`",
// "integer `-5`", "floating point `1.5`", "string \"abc\"", "byte array",
// "extension value", "sequence", "map".
std::string describe_doc_value(const DocValue& value);

// "invalid type: " + describe_doc_value(found) + ", expected " + expected.
std::string invalid_type_message(const DocValue& found, std::string_view expected);
// "invalid length " + found + ", expected " + expected.
std::string invalid_length_message(std::size_t found, std::string_view expected);
// "invalid value: " + describe_doc_value(found) + ", expected " + expected.
std::string invalid_value_message(const DocValue& found, std::string_view expected);
// "missing field `name`".
std::string missing_field_message(std::string_view field);
// "duplicate field `name`".
std::string duplicate_field_message(std::string_view field);
// "unknown variant `X`, expected `A`" for one accepted text, "... expected `A` or `B`"
// for two, "... expected one of `A`, `B`, `C`" for more, and
// "unknown variant `X`, there are no variants" for none.
std::string unknown_variant_message(std::string_view variant, std::span<const std::string_view> expected);

}  // namespace vorelm
