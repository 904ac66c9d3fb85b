// JSON text out: one line, no spaces, members in the order they are written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/doc_value.h"
#include "support/error.h"

namespace vorelm {

// Appends `text` as a JSON string: quotes, the escapes \" \\ \b \f \n \r \t, \u00xx
// (lower-case hex) for the other control characters below 0x20, and every other byte
// (including "/" and all non-ASCII UTF-8) as itself.
void append_json_string(std::string& out, std::string_view text);

// Streaming writer; the commas between items and members are its business. Misuse
// (a member without a key, an unbalanced end) is a broken invariant of the caller.
class JsonWriter {
 public:
  void write_null();
  void write_bool(bool value);
  void write_uint(std::uint64_t value);
  void write_int(std::int64_t value);
  // Shortest text that reads back as the same double; null for NaN and infinities,
  // which JSON cannot express.
  void write_double(double value);
  void write_string(std::string_view text);

  void begin_array();
  void end_array();
  void begin_object();
  // Writes a member key; the next value written is that member's value.
  void key(std::string_view name);
  void end_object();

  // The text written so far; the writer must be back at the top level.
  std::string take();

 private:
  enum class Scope : std::uint8_t { Array, Object };
  void before_value();

  std::string out_;
  std::vector<Scope> scopes_;
  bool first_in_scope_ = true;
  bool after_key_ = false;
};

// The document as one line of JSON. Map keys must be strings or integers (integers are
// written as their decimal text); any other key fails with "key must be a string".
// Binary values are written as arrays of byte values and extensions as [type, bytes].
Result<std::string> write_json(const DocValue& value);

}  // namespace vorelm
