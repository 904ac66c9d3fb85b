/*
 * Phrases errors about document values for the typed readers. position_suffix chooses the place to
 * report by source format: the end position for JSON, the start position for YAML, and none for
 * MessagePack. The message builders put describe_doc_value's rendering of the value into fixed
 * wording. Callers attach the position with message_at or error_at.
 */
#include "codec/doc_error.h"

#include "codec/float_text.h"
#include "codec/json_writer.h"

namespace vorelm {

std::string doc_position_suffix(const DocValue& at) { return position_suffix(at.origin()); }

std::string position_suffix(const DocOrigin& origin) {
  SourcePosition position;
  switch (origin.format) {
    case SourceFormat::Json: position = origin.end; break;
    case SourceFormat::Yaml: position = origin.start; break;
    case SourceFormat::MessagePack: return {};
  }
  // A zero line means the value has no known source position, so no suffix is added.
  if (position.line == 0) return {};
  return " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

std::string message_at(const DocValue& at, std::string_view message) {
  return std::string(message) + doc_position_suffix(at);
}

Error error_at(const DocValue& at, std::string_view message) { return Error(message_at(at, message)); }

std::string describe_doc_value(const DocValue& value) {
  switch (value.kind()) {
    case DocKind::Null: return "null";
    // The kind has just been checked, so `as_bool` and the `get_if` calls below are dereferenced
    // without further tests.
    case DocKind::Bool: return *value.as_bool() ? "boolean `true`" : "boolean `false`";
    // Non-negative integers are normalized to UInt when a DocValue is constructed, so this branch
    // shows negative numbers only.
    case DocKind::Int: return "integer `" + std::to_string(*value.get_if<std::int64_t>()) + "`";
    case DocKind::UInt: return "integer `" + std::to_string(*value.get_if<std::uint64_t>()) + "`";
    case DocKind::Float: return "floating point `" + float_to_text(*value.get_if<double>()) + "`";
    case DocKind::String: {
      std::string out = "string ";
      // The text is quoted and escaped as a JSON string, so a value abc reads as string "abc".
      append_json_string(out, *value.as_string());
      return out;
    }
    case DocKind::Binary: return "byte array";
    case DocKind::Extension: return "extension value";
    case DocKind::Array: return "sequence";
    case DocKind::Map: return "map";
  }
  // Reached only for a kind value outside the enumerators handled above.
  internal_failure("unknown document kind");
}

std::string invalid_type_message(const DocValue& found, std::string_view expected) {
  return "invalid type: " + describe_doc_value(found) + ", expected " + std::string(expected);
}

std::string invalid_length_message(std::size_t found, std::string_view expected) {
  return "invalid length " + std::to_string(found) + ", expected " + std::string(expected);
}

std::string invalid_value_message(const DocValue& found, std::string_view expected) {
  return "invalid value: " + describe_doc_value(found) + ", expected " + std::string(expected);
}

std::string missing_field_message(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

std::string duplicate_field_message(std::string_view field) {
  return "duplicate field `" + std::string(field) + "`";
}

std::string unknown_variant_message(std::string_view variant, std::span<const std::string_view> expected) {
  std::string out = "unknown variant `";
  out += variant;
  out += "`, ";
  const auto append_quoted = [&out](std::string_view text) {
    out += '`';
    out += text;
    out += '`';
  };
  switch (expected.size()) {
    case 0: out += "there are no variants"; break;
    case 1:
      out += "expected ";
      append_quoted(expected[0]);
      break;
    case 2:
      out += "expected ";
      append_quoted(expected[0]);
      out += " or ";
      append_quoted(expected[1]);
      break;
    default:
      out += "expected one of ";
      for (std::size_t i = 0; i < expected.size(); ++i) {
        // The comma goes before every name but the first: with a, b, c the tail reads expected one
        // of `a`, `b`, `c`.
        if (i > 0) out += ", ";
        append_quoted(expected[i]);
      }
  }
  return out;
}

}  // namespace vorelm
