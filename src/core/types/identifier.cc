/*
 * Checks texts against the identifier pattern with hand-written ASCII tests, and builds an
 * Identifier only from text that passes.
 */
#include "types/identifier.h"

namespace vorelm::types {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool Identifier::matches(std::string_view text) {
  if (text.empty()) return false;
  // Letters here are ASCII only, so any non-ASCII byte, such as part of a UTF-8 letter, rejects
  // the text.
  if (!is_ascii_letter(text[0]) && text[0] != '_') return false;
  for (char c : text.substr(1)) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_') return false;
  }
  return true;
}

std::expected<Identifier, ValidationReport> Identifier::create(std::string text) {
  if (!matches(text)) return std::unexpected(ValidationReport::pattern_mismatch(kPattern));
  return Identifier(std::move(text));
}

}  // namespace vorelm::types
