// A validated name: agents, protocol instances, agent variables. Distinct from the
// syntax tree's identifier node, which lives in namespace vorelm.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "types/hash_sink.h"
#include "types/shared_text.h"
#include "types/validation_report.h"
#include "types/value_writer.h"

namespace vorelm::types {

class Identifier {
 public:
  static constexpr std::string_view kPattern = "^[a-zA-Z_][a-zA-Z0-9_]*$";

  // Accepts an ASCII letter or "_" followed by ASCII letters, digits and "_"; the whole
  // text must match. Otherwise the one-entry report naming kPattern.
  static std::expected<Identifier, ValidationReport> create(std::string text);
  static bool matches(std::string_view text);

  std::string_view text() const { return text_.view(); }
  const std::string& str() const { return text_.str(); }
  const SharedText& shared_text() const { return text_; }

  bool operator==(const Identifier& other) const { return text() == other.text(); }
  void hash_into(HashSink& sink) const { sink.write_text(text()); }
  // Stored as its text.
  void serialise(ValueWriter& out) const { out.text(text()); }

 private:
  explicit Identifier(std::string text) : text_(std::move(text)) {}
  SharedText text_;
};

}  // namespace vorelm::types

template <>
struct std::hash<vorelm::types::Identifier> {
  std::size_t operator()(const vorelm::types::Identifier& value) const noexcept {
    return std::hash<std::string_view>()(value.text());
  }
};
