/*
 * Turns a byte offset into a 1-based line and a character column, and formats a GrammarError as
 * one line that names the location and the expected items in the set's order.
 */
#include "language/grammar_error.h"

#include <algorithm>

namespace vorelm {

TextLocation locate(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  TextLocation location;
  location.offset = offset;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++location.line;
      line_start = i + 1;
    }
  }
  // Columns count characters rather than bytes, so multi-byte characters before the offset advance
  // the column by one each.
  std::size_t characters = 0;
  for (std::size_t i = line_start; i < offset; ++i) {
    // Every byte except a UTF-8 continuation byte starts a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++characters;
  }
  location.column = 1 + characters;
  return location;
}

// Two items "\"(\"" and "identifier" yield "error at 1:5: expected one of \"(\", identifier",
// listed in the set's byte order.
std::string GrammarError::message() const {
  std::string out = "error at " + std::to_string(location.line) + ":" +
                    std::to_string(location.column) + ": expected ";
  if (expected.empty()) {
    out += "<unreported>";
  } else if (expected.size() == 1) {
    out += *expected.begin();
  } else {
    out += "one of ";
    bool first = true;
    for (const std::string& item : expected) {
      if (!first) out += ", ";
      out += item;
      first = false;
    }
  }
  return out;
}

}  // namespace vorelm
