// The one error a failed parse reports: the furthest position at which a recorded item
// failed, and the items expected there.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace vorelm {

struct TextLocation {
  std::size_t line = 1;    // from 1
  std::size_t column = 1;  // from 1, in characters (Unicode scalar values)
  std::size_t offset = 0;  // byte offset
};

// Line = 1 + line feeds before `offset`; column = 1 + characters since the last line feed
// (a carriage return is an ordinary character). `offset` is clamped to the text.
TextLocation locate(std::string_view text, std::size_t offset);

struct GrammarError {
  TextLocation location;
  // Item texts: a literal in double quotes, a bare label, or "EOF"; std::string orders
  // them by raw bytes, which is the order the message lists them in.
  std::set<std::string> expected;

  // "error at L:C: expected " + "<unreported>" | the one item | "one of " + items joined
  // by ", ".
  std::string message() const;
};

}  // namespace vorelm
