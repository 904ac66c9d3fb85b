/*
 * Writes one stored value through the ValueWriter calls as MessagePack or JSON, and both writers
 * count container depth with DepthTracker. The MessagePack writer emits each header with its count
 * when a container opens, so its end calls only lower the depth. The JSON writer keeps a stack of
 * scopes, so a text arriving where a map key is due becomes a key, and it refuses any other value
 * there.
 */
#include "persist/format_writers.h"

#include "support/error.h"

namespace vorelm::persist {

void MsgpackValueWriter::unit_record() {
  // An empty array still counts as one container level, so max_depth includes unit records.
  depth_.enter();
  out_.write_array_header(0);
  depth_.leave();
}

void MsgpackValueWriter::begin_sequence(std::size_t count) {
  depth_.enter();
  out_.write_array_header(count);
}

void MsgpackValueWriter::begin_map(std::size_t count) {
  depth_.enter();
  out_.write_map_header(count);
}

void MsgpackValueWriter::begin_record(std::size_t field_count) {
  depth_.enter();
  out_.write_map_header(field_count);
}

void MsgpackValueWriter::begin_variant(std::string_view name) {
  // A variant is a one-entry map from its name to its payload. The caller writes the payload, and
  // end_variant closes the level.
  depth_.enter();
  out_.write_map_header(1);
  out_.write_str(name);
}

void JsonValueWriter::before_scalar() {
  // A map expecting a key accepts only text (see text()). Any other value or container there is an
  // internal failure.
  if (!scopes_.empty() && scopes_.back().is_map && scopes_.back().expect_key) {
    internal_failure("A JSON map key must be a text");
  }
}

void JsonValueWriter::after_value() {
  // After a map entry's value, the next item in that map is a key again.
  if (!scopes_.empty() && scopes_.back().is_map) scopes_.back().expect_key = true;
}

void JsonValueWriter::open(bool is_map) {
  before_scalar();
  depth_.enter();
  // expect_key starts equal to is_map, so a map's first item is a key. Sequences, records and
  // variants never expect keys.
  scopes_.push_back(Scope{is_map, is_map});
}

void JsonValueWriter::close() {
  if (scopes_.empty()) internal_failure("Unbalanced end of a JSON container");
  scopes_.pop_back();
  depth_.leave();
  after_value();
}

void JsonValueWriter::null() {
  before_scalar();
  out_.write_null();
  after_value();
}

void JsonValueWriter::boolean(bool value) {
  before_scalar();
  out_.write_bool(value);
  after_value();
}

void JsonValueWriter::unsigned_integer(std::uint64_t value) {
  before_scalar();
  out_.write_uint(value);
  after_value();
}

void JsonValueWriter::signed_integer(std::int64_t value) {
  before_scalar();
  out_.write_int(value);
  after_value();
}

void JsonValueWriter::text(std::string_view value) {
  // A text in key position becomes the key. after_value is skipped because the entry's value is
  // still to come.
  if (!scopes_.empty() && scopes_.back().is_map && scopes_.back().expect_key) {
    out_.key(value);
    scopes_.back().expect_key = false;
    return;
  }
  out_.write_string(value);
  after_value();
}

void JsonValueWriter::begin_sequence(std::size_t) {
  open(false);
  out_.begin_array();
}

void JsonValueWriter::end_sequence() {
  out_.end_array();
  close();
}

void JsonValueWriter::begin_map(std::size_t) {
  open(true);
  out_.begin_object();
}

void JsonValueWriter::end_map() {
  out_.end_object();
  close();
}

void JsonValueWriter::begin_record(std::size_t) {
  // A record is a JSON object but opens as a non-map scope, because its keys come through field(),
  // which writes them directly.
  open(false);
  out_.begin_object();
}

void JsonValueWriter::end_record() {
  out_.end_object();
  close();
}

void JsonValueWriter::begin_variant(std::string_view name) {
  // The variant's name is written as the single key, so the payload that follows is that key's
  // value.
  open(false);
  out_.begin_object();
  out_.key(name);
}

void JsonValueWriter::end_variant() {
  out_.end_object();
  close();
}

}  // namespace vorelm::persist
