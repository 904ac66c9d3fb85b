// Test doubles for the two ways values describe themselves: a compact JSON rendering of
// what a value writes through types::ValueWriter, and a recorder of the structural bytes
// it feeds to a types::HashSink. Tests of stored forms use them so that they do not
// depend on the real codecs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "types/hash_sink.h"
#include "types/value_writer.h"

namespace vorelm::testing {

// Renders ValueWriter calls as compact JSON. A stack of Levels decides which separator goes before
// each value, and the sizes passed to the begin calls are ignored.
class JsonTextWriter final : public types::ValueWriter {
 public:
  const std::string& text() const { return out_; }

  // Null and a unit record both render as null.
  void null() override { scalar("null"); }
  void unit_record() override { scalar("null"); }
  void boolean(bool value) override { scalar(value ? "true" : "false"); }
  void unsigned_integer(std::uint64_t value) override { scalar(std::to_string(value)); }
  void signed_integer(std::int64_t value) override { scalar(std::to_string(value)); }
  void text(std::string_view value) override { scalar(quoted(value)); }
  void begin_sequence(std::size_t) override { open('[', 's'); }
  void end_sequence() override { close(']'); }
  void begin_map(std::size_t) override { open('{', 'm'); }
  void end_map() override { close('}'); }
  void begin_record(std::size_t) override { open('{', 'r'); }
  // A record field writes its own comma and key. Values inside a record level then get no
  // separator from before_value.
  void field(std::string_view name) override {
    if (stack_.back().items++ > 0) out_ += ',';
    out_ += quoted(name);
    out_ += ':';
  }
  void end_record() override { close('}'); }
  void unit_variant(std::string_view name) override { scalar(quoted(name)); }
  // A variant with a payload renders as a one-key object, {"Name":payload}.
  void begin_variant(std::string_view name) override {
    open('{', 'v');
    out_ += quoted(name);
    out_ += ':';
  }
  void end_variant() override { close('}'); }

 private:
  struct Level {
    char kind;
    std::size_t items;
  };

  // Puts a backslash before a double quote or a backslash, and copies all other characters as they
  // are.
  static std::string quoted(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }
  // Adds the separator a new value needs at the innermost level. In a sequence, every value but
  // the first gets a comma. In a map, items alternate between key and value, so for {"a":1,"b":2}
  // the counts 1, 2 and 3 produce ':', ',' and ':'. Record and variant levels add nothing.
  void before_value() {
    if (stack_.empty()) return;
    Level& level = stack_.back();
    if (level.kind == 's' && level.items++ > 0) out_ += ',';
    if (level.kind == 'm') {
      if (level.items % 2 == 0 && level.items > 0) out_ += ',';
      if (level.items % 2 == 1) out_ += ':';
      ++level.items;
    }
  }
  void scalar(std::string_view text) {
    before_value();
    out_ += text;
  }
  void open(char bracket, char kind) {
    before_value();
    out_ += bracket;
    stack_.push_back(Level{kind, 0});
  }
  void close(char bracket) {
    stack_.pop_back();
    out_ += bracket;
  }

  std::string out_;
  std::vector<Level> stack_;
};

// Appends every write to bytes in order, keeping the full structural stream.
class ByteRecorder final : public types::HashSink {
 public:
  void write_bytes(const unsigned char* data, std::size_t size) override { bytes.insert(bytes.end(), data, data + size); }
  std::vector<unsigned char> bytes;
};

}  // namespace vorelm::testing
