/*
 * Writes a RawIdentifier back as text; identifier_text returns a fresh string, while
 * append_identifier_text adds to a buffer the caller already holds.
 */
#include "language/identifier_text.h"

namespace vorelm {

void append_identifier_text(const RawIdentifier& raw, std::string& out) {
  out += raw.name;
  if (raw.options.empty()) return;
  out += ":{";
  bool first = true;
  for (const auto& [name, value] : raw.options) {
    if (!first) out += ", ";
    first = false;
    // A non-null name() marks a named option, which gets "name=" before its quoted value; a
    // positional one has only the quoted value.
    if (const std::string* named = name.name()) {
      out += *named;
      out += '=';
    }
    out += '"';
    out += value.text();
    out += '"';
  }
  out += '}';
}

std::string identifier_text(const RawIdentifier& raw) {
  std::string out;
  append_identifier_text(raw, out);
  return out;
}

}  // namespace vorelm
