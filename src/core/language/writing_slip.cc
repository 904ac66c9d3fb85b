/*
 * Names a likely slip of writing behind a parse failure by looking only at the text at the failure
 * offset. writing_slip tries its checks in a fixed order, and the first match wins: a comparison
 * in an expression, a doubled "=", "!=", then a mixed-case keyword. with_writing_slip looks at the
 * error's first TextOffset help and attaches the slip found there, if any.
 */
#include "language/writing_slip.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace vorelm {

namespace {

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::string lower_case(std::string_view word) {
  std::string out(word);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A word of the language written in mixed case ("Or", "aNd"); those are spelled all in
// capitals or all in lower case.
bool is_mixed_case_keyword(std::string_view word) {
  static constexpr std::array<std::string_view, 4> kKeywords = {"and", "or", "not", "of"};
  const std::string lower = lower_case(word);
  if (std::find(kKeywords.begin(), kKeywords.end(), lower) == kKeywords.end()) return false;
  const bool all_lower = word == lower;
  // Only letters have a case here. "aNd" counts as mixed, while "AND" and "and" do not.
  const bool all_upper = std::none_of(word.begin(), word.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); });
  return !all_lower && !all_upper;
}

bool starts_with_comparison(std::string_view rest) {
  return rest.starts_with("<") || rest.starts_with(">") || rest.starts_with("=") || rest.starts_with("!=");
}

std::string_view comparison_at(std::string_view rest) {
  // Two-character operators are tried first, so "<=" is never reported as "<".
  for (std::string_view op : {"==", "!=", "<=", ">=", "<", ">", "="})
    if (rest.starts_with(op)) return op;
  return rest.substr(0, 1);
}

}  // namespace

std::optional<ErrorHelp::Slip> writing_slip(std::string_view text, std::size_t offset, EntryKind entry) {
  // An offset past the end is clamped so substr cannot throw. The rest is then empty and no check
  // matches.
  offset = std::min(offset, text.size());
  const std::string_view rest = text.substr(offset);
  // This runs before the double-equals check, so "a == b" in an expression reports
  // ComparisonInExpression with "==".
  if (entry == EntryKind::Expression && starts_with_comparison(rest))
    return ErrorHelp::Slip{SlipKind::ComparisonInExpression, std::string(comparison_at(rest))};
  // "a == b" fails just after the first "=", at the second.
  if (rest.starts_with("==") || (offset > 0 && text[offset - 1] == '=' && rest.starts_with("=")))
    return ErrorHelp::Slip{SlipKind::DoubleEquals, "=="};
  // Reached here only for conditions and custom functions, because expressions are caught by the
  // first check.
  if (rest.starts_with("!=")) return ErrorHelp::Slip{SlipKind::NotEquals, "!="};
  // The word spans letters, digits and underscores from the offset. At any other character it is
  // empty and matches no keyword.
  std::size_t end = offset;
  while (end < text.size() && is_word_char(text[end])) ++end;
  const std::string_view word = text.substr(offset, end - offset);
  if (is_mixed_case_keyword(word)) return ErrorHelp::Slip{SlipKind::MixedCaseKeyword, std::string(word)};
  return std::nullopt;
}

Error with_writing_slip(Error error, std::string_view text, EntryKind entry) {
  for (const ErrorHelp* help : error.help()) {
    if (const auto* place = std::get_if<ErrorHelp::TextOffset>(&help->value)) {
      std::optional<ErrorHelp::Slip> slip = writing_slip(text, place->offset, entry);
      if (slip) return std::move(error).with_help(std::move(*slip));
      // Later TextOffset helps are ignored even when the first yields no slip.
      break;
    }
  }
  return error;
}

}  // namespace vorelm
