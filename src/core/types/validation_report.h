// The error of the pattern-checking constructors: a list of (path, message) entries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/error.h"

namespace vorelm::types {

class ValidationReport {
 public:
  struct Key {
    std::string name;
    bool operator==(const Key&) const = default;
  };
  struct Index {
    std::size_t value;
    bool operator==(const Index&) const = default;
  };
  using PathComponent = std::variant<Key, Index>;
  struct Entry {
    std::vector<PathComponent> path;
    std::string message;
    bool operator==(const Entry&) const = default;
  };

  ValidationReport() = default;
  explicit ValidationReport(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  // The one-entry report of a text that does not match `pattern` as a whole.
  static ValidationReport pattern_mismatch(std::string_view pattern);

  const std::vector<Entry>& entries() const { return entries_; }
  // Each entry followed by a line feed: "path: message", or the message alone for an
  // empty path; "[0]" for an index, a key by name with "." before it unless it is first.
  std::string text() const;
  Error to_error() const { return Error(text()); }

  bool operator==(const ValidationReport&) const = default;

 private:
  std::vector<Entry> entries_;
};

}  // namespace vorelm::types
