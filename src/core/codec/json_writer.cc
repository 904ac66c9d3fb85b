/*
 * Writes compact JSON text with no white space. JsonWriter keeps a stack of open arrays and
 * objects plus one flag saying whether the innermost one has an item yet, so commas go only
 * between items. In an object each value must follow key(), and a wrong order of calls ends in
 * internal_failure. write_json walks a DocValue tree through the writer, turning binary and
 * extension values into arrays and integer map keys into decimal text.
 */
#include "codec/json_writer.h"

#include <charconv>
#include <cmath>

#include "codec/float_text.h"

namespace vorelm {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Each run of bytes that needs no escape is appended in one step; bytes from 0x80 up pass
    // through unchanged.
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text.substr(run_start, i - run_start));
    run_start = i + 1;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }
  }
  out.append(text.substr(run_start));
  out.push_back('"');
}

void JsonWriter::before_value() {
  if (scopes_.empty()) {
    // A non-empty buffer at the top level means a value was already written; take() empties it for
    // the next one.
    if (!out_.empty()) internal_failure("JsonWriter: second value at the top level");
    return;
  }
  if (scopes_.back() == Scope::Object) {
    if (!after_key_) internal_failure("JsonWriter: object member without a key");
    after_key_ = false;
    return;
  }
  // In arrays the comma goes before every item but the first; in objects key() writes it instead.
  if (!first_in_scope_) out_.push_back(',');
  first_in_scope_ = false;
}

void JsonWriter::write_null() {
  before_value();
  out_ += "null";
}

void JsonWriter::write_bool(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::write_uint(std::uint64_t value) {
  before_value();
  // 24 bytes hold the longest 64-bit integer: 20 digits, or a minus and 19 digits.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

void JsonWriter::write_int(std::int64_t value) {
  before_value();
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

void JsonWriter::write_double(double value) {
  before_value();
  // float_to_text would write NaN or inf, which JSON lacks, so a non-finite double becomes null.
  out_ += std::isfinite(value) ? float_to_text(value) : "null";
}

void JsonWriter::write_string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  scopes_.push_back(Scope::Array);
  first_in_scope_ = true;
}

void JsonWriter::end_array() {
  if (scopes_.empty() || scopes_.back() != Scope::Array) internal_failure("JsonWriter: unbalanced end_array");
  out_.push_back(']');
  scopes_.pop_back();
  // The closed container was an item of the enclosing scope, so that scope's flag is false again
  // and the next sibling gets a comma.
  first_in_scope_ = false;
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  scopes_.push_back(Scope::Object);
  first_in_scope_ = true;
  after_key_ = false;
}

void JsonWriter::key(std::string_view name) {
  if (scopes_.empty() || scopes_.back() != Scope::Object || after_key_) {
    internal_failure("JsonWriter: key outside an object or after another key");
  }
  if (!first_in_scope_) out_.push_back(',');
  first_in_scope_ = false;
  append_json_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
}

void JsonWriter::end_object() {
  if (scopes_.empty() || scopes_.back() != Scope::Object || after_key_) {
    internal_failure("JsonWriter: unbalanced end_object");
  }
  out_.push_back('}');
  scopes_.pop_back();
  first_in_scope_ = false;
}

std::string JsonWriter::take() {
  if (!scopes_.empty()) internal_failure("JsonWriter: take() inside an open array or object");
  std::string out = std::move(out_);
  // clear() after the move leaves a known empty buffer, so the writer can start a new top-level
  // value.
  out_.clear();
  return out;
}

namespace {

void write_bytes(JsonWriter& writer, std::string_view bytes) {
  writer.begin_array();
  // Bytes 01 FF become [1,255].
  for (const char c : bytes) writer.write_uint(static_cast<unsigned char>(c));
  writer.end_array();
}

Result<void> write_doc(JsonWriter& writer, const DocValue& value) {
  switch (value.kind()) {
    case DocKind::Null: writer.write_null(); break;
    case DocKind::Bool: writer.write_bool(*value.as_bool()); break;
    case DocKind::Int: writer.write_int(*value.get_if<std::int64_t>()); break;
    case DocKind::UInt: writer.write_uint(*value.get_if<std::uint64_t>()); break;
    case DocKind::Float: writer.write_double(*value.get_if<double>()); break;
    case DocKind::String: writer.write_string(*value.as_string()); break;
    case DocKind::Binary: write_bytes(writer, value.get_if<DocBinary>()->bytes); break;
    case DocKind::Extension: {
      const auto& ext = *value.get_if<DocExtension>();
      writer.begin_array();
      // An extension becomes [type,[bytes]], e.g. type -1 with the byte 05 gives [-1,[5]].
      writer.write_int(ext.type);
      write_bytes(writer, ext.data);
      writer.end_array();
      break;
    }
    case DocKind::Array:
      writer.begin_array();
      for (const auto& item : *value.as_array()) VORELM_TRY(write_doc(writer, item));
      writer.end_array();
      break;
    case DocKind::Map:
      writer.begin_object();
      // Entries go out in source order with duplicates kept, so the text may repeat a key.
      for (const auto& entry : *value.as_map()) {
        if (const auto* text = entry.key.as_string()) {
          writer.key(*text);
        } else if (const auto* u = entry.key.get_if<std::uint64_t>()) {
          // Integer keys become their decimal text: 7 is written as "7" and -3 as "-3".
          writer.key(std::to_string(*u));
        } else if (const auto* i = entry.key.get_if<std::int64_t>()) {
          writer.key(std::to_string(*i));
        } else {
          // Any other key kind fails; the partly written text is dropped with the writer.
          return fail("key must be a string");
        }
        VORELM_TRY(write_doc(writer, entry.value));
      }
      writer.end_object();
      break;
  }
  return {};
}

}  // namespace

Result<std::string> write_json(const DocValue& value) {
  JsonWriter writer;
  // Fails only on a map key that is neither a string nor an integer.
  VORELM_TRY(write_doc(writer, value));
  return writer.take();
}

}  // namespace vorelm
