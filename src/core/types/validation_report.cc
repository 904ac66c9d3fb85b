/*
 * Builds the one-entry report for a failed pattern check, and renders any report as lines of text.
 */
#include "types/validation_report.h"

namespace vorelm::types {

ValidationReport ValidationReport::pattern_mismatch(std::string_view pattern) {
  std::string message = "does not match pattern /";
  message += pattern;
  message += '/';
  std::vector<Entry> entries;
  // The path is the single index 0, so text() prints "[0]: does not match pattern /^[^/]+$/" for a
  // token symbol.
  entries.push_back(Entry{{Index{0}}, std::move(message)});
  return ValidationReport(std::move(entries));
}

std::string ValidationReport::text() const {
  std::string out;
  for (const Entry& entry : entries_) {
    if (!entry.path.empty()) {
      bool first = true;
      for (const PathComponent& component : entry.path) {
        if (const Index* index = std::get_if<Index>(&component)) {
          out += '[';
          out += std::to_string(index->value);
          out += ']';
        } else {
          // A key after an index still gets its dot, because first turns false after any
          // component: "[0].name".
          if (!first) out += '.';
          out += std::get<Key>(component).name;
        }
        first = false;
      }
      out += ": ";
    }
    out += entry.message;
    out += '\n';
  }
  return out;
}

}  // namespace vorelm::types
