/*
 * Turns the help data attached to a library Error into note strings: a caret excerpt for the
 * place, suggestions for an unknown name, rewordings of common slips, and plain notes. error_notes
 * walks the help list three times. The first pass finds the source text, the second places the
 * first offset against it, and the third words the remaining items in their stored order.
 * add_notes attaches the strings through the exception's add_note and ignores any failure.
 */
#include "error_notes.h"

#include <algorithm>
#include <cctype>

#include "language/grammar_error.h"
#include "python_error.h"

namespace vorelm {

namespace {

// Lists longer than this are summarised by their count: a note is read, not searched.
constexpr std::size_t kListedNames = 12;
// Characters shown on each side of the place in a long line.
constexpr std::size_t kExcerptReach = 60;

// The final return is reached only for a value outside the listed enumerators, which a switch on
// an enum class does not rule out.
std::string_view kind_name(NameKind kind, bool plural) {
  switch (kind) {
    case NameKind::Field: return plural ? "fields" : "field";
    case NameKind::Symbol: return plural ? "token symbols" : "token symbol";
    case NameKind::Agent: return plural ? "agents" : "agent";
    case NameKind::Protocol: return plural ? "protocols" : "protocol";
    case NameKind::Function: return plural ? "functions" : "function";
    case NameKind::Option: return plural ? "options" : "option";
    case NameKind::MetricFunction: return plural ? "metric functions" : "metric function";
  }
  return "names";
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Example: {"a", "b", "c"} gives "'a', 'b' or 'c'", and a single name gets no separator.
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += "'" + names[i] + "'";
  }
  return out;
}

std::string slip_note(const ErrorHelp::Slip& slip) {
  switch (slip.kind) {
    case SlipKind::DoubleEquals:
      return "the language compares with a single '=': write 'a = b', not 'a == b'";
    case SlipKind::NotEquals:
      return "the language has no '!=': write 'NOT (a = b)'";
    case SlipKind::ComparisonInExpression:
      return "'" + slip.written +
             "' compares, and a comparison is a condition: compile the text with vorelm.Condition "
             "(an Expression computes a number)";
    case SlipKind::MixedCaseKeyword: {
      // Example: written "Not" gives "'NOT' or 'not', not 'Not'".
      std::string upper = slip.written, lower = slip.written;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return "keywords are written all in capitals or all in lower case: '" + upper + "' or '" + lower +
             "', not '" + slip.written + "'";
    }
  }
  return std::string();
}

// Byte index of the start of the character that holds byte `i`.
std::size_t character_start(std::string_view text, std::size_t i) {
  while (i > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

std::string caret_excerpt(std::string_view text, std::size_t offset) {
  // The clamp means an offset past the end puts the caret just after the last byte.
  offset = std::min(offset, text.size());
  const TextLocation location = locate(text, offset);
  // The search starts at offset-1, so a newline sitting at the offset ends the line being shown;
  // an offset of 0 skips the search and so avoids an unsigned underflow.
  const std::size_t newline = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  std::size_t line_end = text.find('\n', offset);
  if (line_end == std::string_view::npos) line_end = text.size();
  // Bytes stand in for characters when cutting the window; the cut is moved back to a
  // character boundary so that no character is split.
  std::size_t from = offset - line_start > kExcerptReach ? character_start(text, offset - kExcerptReach) : line_start;
  std::size_t to = line_end - offset > kExcerptReach ? character_start(text, offset + kExcerptReach) : line_end;
  std::string shown = from > line_start ? "..." : "";
  // Three spaces pad the caret line so that it still lines up under the text once the "..." prefix
  // is added.
  std::string lead = shown.empty() ? "" : "   ";
  for (std::size_t i = from; i < offset; ++i) {
    // Continuation bytes are skipped, so a multi-byte character adds one column of padding, not
    // one per byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    lead += text[i] == '\t' ? '\t' : ' ';  // tabs kept so the caret lines up
  }
  shown += text.substr(from, to - from);
  // The trailing "..." is added only when the window stopped short of the line's end.
  if (to < line_end) shown += "...";
  return "line " + std::to_string(location.line) + ", column " + std::to_string(location.column) + ":\n    " + shown +
         "\n    " + lead + "^";
}

std::string unknown_name_note(const ErrorHelp::UnknownName& unknown) {
  const std::vector<std::string> closest = closest_names(unknown.name, unknown.declared);
  std::string out;
  if (!closest.empty()) out = "did you mean " + quoted_list(closest) + "?";
  if (unknown.declared.empty()) {
    if (!out.empty()) out += " ";
    out += "no " + std::string(kind_name(unknown.kind, true)) + " are declared here";
  } else if (unknown.declared.size() <= kListedNames) {
    if (!out.empty()) out += " ";
    // Sorting a copy keeps the listing in the same order whatever order the declarations came in.
    std::vector<std::string> sorted = unknown.declared;
    std::sort(sorted.begin(), sorted.end());
    out += std::string(kind_name(unknown.kind, true)) + " available: ";
    for (std::size_t i = 0; i < sorted.size(); ++i) out += (i > 0 ? ", " : "") + sorted[i];
  } else if (out.empty()) {
    out = "none of the " + std::to_string(unknown.declared.size()) + " declared " +
          std::string(kind_name(unknown.kind, true)) + " is close to '" + unknown.name + "'";
  }
  return out;
}

std::vector<std::string> error_notes(const Error& error) {
  const std::vector<const ErrorHelp*> help = error.help();
  std::vector<std::string> notes;
  const std::string* source = nullptr;
  for (const ErrorHelp* item : help)
    if (const auto* text = std::get_if<ErrorHelp::SourceText>(&item->value)) source = &text->text;
  bool placed = false;
  for (const ErrorHelp* item : help) {
    if (const auto* offset = std::get_if<ErrorHelp::TextOffset>(&item->value)) {
      // The outermost offset is the place in the text compiled; inner ones (inside an
      // identifier re-parsed on its own) would point into another text.
      if (source != nullptr && !placed) notes.push_back(caret_excerpt(*source, offset->offset));
      // placed is set even without a source, so a later, inner offset is never used in place of
      // the outermost one.
      placed = true;
    }
  }
  // Offsets and source text are skipped in this pass; the other kinds keep their help order and
  // come after the excerpt.
  for (const ErrorHelp* item : help) {
    if (const auto* unknown = std::get_if<ErrorHelp::UnknownName>(&item->value)) {
      notes.push_back(unknown_name_note(*unknown));
    } else if (const auto* slip = std::get_if<ErrorHelp::Slip>(&item->value)) {
      notes.push_back(slip_note(*slip));
    } else if (const auto* note = std::get_if<ErrorHelp::Note>(&item->value)) {
      notes.push_back(note->text);
    }
  }
  return notes;
}

void add_notes(PyObject* exception, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) {
    PyRef text = new_text(note);
    // A failure to make the text or to call add_note is cleared, so the original exception stays
    // the one raised, and the loop goes on to the next note.
    PyRef done = text ? PyRef::steal(PyObject_CallMethod(exception, "add_note", "O", text.get())) : PyRef();
    if (!done) PyErr_Clear();
  }
}

}  // namespace vorelm
