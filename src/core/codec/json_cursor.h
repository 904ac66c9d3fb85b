// The pull reader over JSON text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/value_cursor.h"

namespace vorelm {

enum class JsonProblem : std::uint8_t;

// Arrays and objects nest at most this deep, the outermost counting as level 1; a
// container at the next level fails with "recursion limit exceeded".
inline constexpr std::size_t kJsonMaxDepth = 127;

// Reads JSON values, optionally surrounded by white space (space, tab, line feed,
// carriage return). Strings must be well-formed UTF-8. Integers without fraction or
// exponent that fit 64 bits (unsigned, or signed when negative) stay integers; all
// other numbers become doubles. Errors read "<description> at line L column C" where
// L and C name the place the reader stopped (see SourcePosition).
class JsonCursor final : public ValueCursor {
 public:
  explicit JsonCursor(std::string_view text) : ValueCursor(text, SourceFormat::Json) { line_ = 1; }

  Result<void> finish() override;

 private:
  Result<void> next_value(ValueHead& head) override;
  Result<bool> next_item_or_close(ValueHead& container) override;
  // Every error is reported at the reader's current place: after the byte that was
  // found wrong, or at the end.
  Unexpected problem(JsonProblem p) const;
  bool at_end() const { return pos_ >= input_.size(); }
  char peek() const { return input_[pos_]; }
  void bump();
  void skip_whitespace();
  void open_value(ValueHead& head, DocKind kind);
  void close_value(ValueHead& head) const;

  Result<void> read_key(ValueHead& key);
  Result<void> read_word(ValueHead& head, std::string_view word, DocKind kind, bool flag);
  Result<void> digits();
  Result<void> read_number(ValueHead& head);
  Result<std::string_view> read_string_body();
  Result<void> read_escape(std::string& out);
  Result<std::uint32_t> read_hex4();
  Result<void> open_container(ValueHead& head);
  Result<bool> next_array_item(ValueHead& array);
  Result<bool> next_map_entry(ValueHead& map);

  std::string scratch_;  // the text of a string with escapes
};

}  // namespace vorelm
