/*
 * Implements the JSON pull reader. The caller asks next_value for one value's head. For an array
 * or object, it then calls next_item_or_close until that answers false, reading each item with
 * next_value in between. Scalars and strings are read whole before next_value returns. A container
 * only consumes its opening byte and raises depth_, which the closing call lowers again. In an
 * object, next_map_entry stops at a key's opening quote and sets key_due_, so the next next_value
 * call reads the key and its colon, and the call after that reads the member's value.
 */
#include "codec/json_cursor.h"

#include <limits>
#include <optional>

#include "codec/float_text.h"
#include "codec/utf8.h"

namespace vorelm {

enum class JsonProblem : std::uint8_t {
  EofWhileParsingValue,
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedIdent,
  ExpectedValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterInString,
  KeyMustBeAString,
  LoneLeadingSurrogate,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

namespace {

std::string_view describe(JsonProblem problem) {
  switch (problem) {
    case JsonProblem::EofWhileParsingValue: return "EOF while parsing a value";
    case JsonProblem::EofWhileParsingList: return "EOF while parsing a list";
    case JsonProblem::EofWhileParsingObject: return "EOF while parsing an object";
    case JsonProblem::EofWhileParsingString: return "EOF while parsing a string";
    case JsonProblem::ExpectedColon: return "expected `:`";
    case JsonProblem::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case JsonProblem::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case JsonProblem::ExpectedIdent: return "expected ident";
    case JsonProblem::ExpectedValue: return "expected value";
    case JsonProblem::InvalidEscape: return "invalid escape";
    case JsonProblem::InvalidNumber: return "invalid number";
    case JsonProblem::NumberOutOfRange: return "number out of range";
    case JsonProblem::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case JsonProblem::ControlCharacterInString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case JsonProblem::KeyMustBeAString: return "key must be a string";
    case JsonProblem::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
    case JsonProblem::TrailingComma: return "trailing comma";
    case JsonProblem::TrailingCharacters: return "trailing characters";
    case JsonProblem::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case JsonProblem::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  // Reached only for a value outside the enumerators, since each enumerator returns above.
  internal_failure("unknown JSON problem");
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point as one to four UTF-8 bytes, e.g. 0xE9 becomes C3 A9. Callers pass no
// surrogates and nothing above 0x10FFFF: read_escape rejects or pairs them first.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The integer when it fits 64 bits (unsigned, or signed when negative).
bool set_integer(ValueHead& head, std::string_view token, bool negative) {
  std::uint64_t magnitude = 0;
  for (const char c : token.substr(negative ? 1 : 0)) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying so the magnitude never wraps: 18446744073709551615 fits, while
    // 18446744073709551616 fails and read_number falls back to a double.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // -0 is held as unsigned zero, so an integer keeps one representation.
  if (!negative || magnitude == 0) {
    head.kind = DocKind::UInt;
    head.unsigned_value = magnitude;
    return true;
  }
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
  if (magnitude > kMinMagnitude) return false;
  head.kind = DocKind::Int;
  // A magnitude up to 2^63 fits as a negative. For exactly 2^63 the unsigned negation is 2^63
  // again, which converts to the int64 minimum; -9223372036854775809 fails and becomes a double.
  head.negative = static_cast<std::int64_t>(0 - magnitude);
  return true;
}

}  // namespace

Unexpected JsonCursor::problem(JsonProblem p) const {
  return fail(std::string(describe(p)) + " at line " + std::to_string(line_) + " column " + std::to_string(column_));
}

// Inline: the reader of every byte calls it, and no other file does.
inline void JsonCursor::bump() {
  // A newline starts the next line at column 0. Any other byte advances the column, so after a
  // byte is read the column is that byte's 1-based place on its line.
  if (input_[pos_++] == '\n') {
    ++line_;
    column_ = 0;
  } else {
    ++column_;
  }
}

inline void JsonCursor::skip_whitespace() {
  while (!at_end()) {
    const char c = peek();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    bump();
  }
}

// Consumes the first byte of a value.
inline void JsonCursor::open_value(ValueHead& head, DocKind kind) {
  // Resets every field so that nothing from the head's earlier use, such as ended or first,
  // carries into this value.
  head = ValueHead{};
  head.kind = kind;
  head.start = mark();
  bump();
}

inline void JsonCursor::close_value(ValueHead& head) const {
  head.end = here();
  head.ended = true;
}

Result<void> JsonCursor::finish() {
  skip_whitespace();
  // Only white space may follow; the first other byte is consumed so that the error's column names
  // it.
  if (at_end()) return {};
  bump();
  return problem(JsonProblem::TrailingCharacters);
}

Result<void> JsonCursor::next_value(ValueHead& head) {
  // A pending key comes before any value. interruption_.step runs once per value, not once per
  // key.
  if (key_due_) return read_key(head);
  VORELM_TRY(interruption_.step());
  skip_whitespace();
  if (at_end()) return problem(JsonProblem::EofWhileParsingValue);
  switch (peek()) {
    case 'n': return read_word(head, "null", DocKind::Null, false);
    case 't': return read_word(head, "true", DocKind::Bool, true);
    case 'f': return read_word(head, "false", DocKind::Bool, false);
    case '"':
      open_value(head, DocKind::String);
      head.text = VORELM_TRY(read_string_body());
      close_value(head);
      return {};
    case '[': open_value(head, DocKind::Array); return open_container(head);
    case '{': open_value(head, DocKind::Map); return open_container(head);
    default:
      if (peek() == '-' || is_digit(peek())) return read_number(head);
      bump();
      return problem(JsonProblem::ExpectedValue);
  }
}

// At a key (next_item found one): the key's text, then past the colon.
inline Result<void> JsonCursor::read_key(ValueHead& key) {
  // Cleared first so that the member's value, read by the following call, is not taken for another
  // key.
  key_due_ = false;
  open_value(key, DocKind::String);
  key.text = VORELM_TRY(read_string_body());
  close_value(key);
  skip_whitespace();
  if (at_end()) return problem(JsonProblem::EofWhileParsingObject);
  if (peek() != ':') {
    bump();
    return problem(JsonProblem::ExpectedColon);
  }
  bump();
  return {};
}

inline Result<void> JsonCursor::read_word(ValueHead& head, std::string_view word, DocKind kind, bool flag) {
  open_value(head, kind);
  head.flag = flag;
  // next_value's switch matched the first letter and open_value consumed it, so checking starts at
  // index 1. "nul" at the end fails as EOF, "nulx" as expected ident; letters after a whole word,
  // as in "nullx", are left for the caller's next step.
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (at_end()) return problem(JsonProblem::EofWhileParsingValue);
    const char c = peek();
    bump();
    if (c != word[i]) return problem(JsonProblem::ExpectedIdent);
  }
  close_value(head);
  return {};
}

// Requires at least one digit at the current place.
inline Result<void> JsonCursor::digits() {
  // Used after the dot and after the exponent sign: "1." at the end is EOF while parsing a value,
  // "1.x" is an invalid number.
  if (at_end()) return problem(JsonProblem::EofWhileParsingValue);
  if (!is_digit(peek())) {
    bump();
    return problem(JsonProblem::InvalidNumber);
  }
  while (!at_end() && is_digit(peek())) bump();
  return {};
}

inline Result<void> JsonCursor::read_number(ValueHead& head) {
  const std::size_t begin = pos_;
  // open_value consumes the first byte, which next_value's dispatch guarantees is '-' or a digit.
  open_value(head, DocKind::Float);
  const bool negative = input_[begin] == '-';
  if (negative) {
    if (at_end()) return problem(JsonProblem::EofWhileParsingValue);
    if (!is_digit(peek())) {
      bump();
      return problem(JsonProblem::InvalidNumber);
    }
    bump();
  }
  // The first digit is consumed; a leading zero stands alone.
  if (input_[pos_ - 1] == '0') {
    // "01" fails just after its second digit; "0.5" and "0e1" pass.
    if (!at_end() && is_digit(peek())) {
      bump();
      return problem(JsonProblem::InvalidNumber);
    }
  } else {
    while (!at_end() && is_digit(peek())) bump();
  }
  bool integral = true;
  if (!at_end() && peek() == '.') {
    integral = false;
    bump();
    VORELM_TRY(digits());
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    integral = false;
    bump();
    if (!at_end() && (peek() == '+' || peek() == '-')) bump();
    VORELM_TRY(digits());
  }
  // The token now has the form float_from_text accepts.
  const std::string_view token = input_.substr(begin, pos_ - begin);
  // An integer too large for 64 bits falls back to a double instead of failing.
  if (!integral || !set_integer(head, token, negative)) {
    const std::optional<double> value = float_from_text(token);
    // Only a too-large magnitude fails here, e.g. 1e400; 1e-400 reads as 0.0.
    if (!value) return problem(JsonProblem::NumberOutOfRange);
    head.kind = DocKind::Float;
    head.floating = *value;
  }
  close_value(head);
  return {};
}

// After the opening quote; consumes the closing one. A text without escapes is a view
// into the input, one with escapes is decoded into the scratch buffer.
inline Result<std::string_view> JsonCursor::read_string_body() {
  const std::size_t begin = pos_;
  bool escaped = false;
  while (true) {
    if (at_end()) return problem(JsonProblem::EofWhileParsingString);
    const char c = peek();
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      const std::size_t end = pos_;
      bump();
      // This view stays valid only until the next string with escapes reassigns scratch_.
      if (escaped) return std::string_view(scratch_);
      return input_.substr(begin, end - begin);
    }
    if (c == '\\') {
      if (!escaped) {
        // At the first backslash, the run read so far is copied so that scratch_ holds the whole
        // decoded text.
        scratch_.assign(input_.substr(begin, pos_ - begin));
        escaped = true;
      }
      bump();
      VORELM_TRY(read_escape(scratch_));
    } else if (byte < 0x20) {
      bump();
      return problem(JsonProblem::ControlCharacterInString);
    } else if (byte < 0x80) {
      if (escaped) scratch_.push_back(c);
      bump();
    } else {
      // The window is shorter than four bytes near the end of the input.
      const std::string_view rest = input_.substr(pos_, 4);
      const std::size_t length = utf8_sequence_length(rest);
      if (length == 0) {
        const auto broken = find_utf8_problem(rest);
        // A sequence cut off only by the end of input (no error length, window reaching the end)
        // reports EOF. Any other broken sequence is reported just after its first byte.
        if (broken && !broken->error_len && pos_ + rest.size() == input_.size()) {
          return problem(JsonProblem::EofWhileParsingString);
        }
        bump();
        return problem(JsonProblem::InvalidUnicodeCodePoint);
      }
      if (escaped) scratch_.append(rest.substr(0, length));
      for (std::size_t i = 0; i < length; ++i) bump();
    }
  }
}

// After the backslash.
Result<void> JsonCursor::read_escape(std::string& out) {
  if (at_end()) return problem(JsonProblem::EofWhileParsingString);
  const char c = peek();
  // The escape letter is consumed before the switch, so "\x" is reported just after the x.
  bump();
  switch (c) {
    case '"': out.push_back('"'); return {};
    case '\\': out.push_back('\\'); return {};
    case '/': out.push_back('/'); return {};
    case 'b': out.push_back('\b'); return {};
    case 'f': out.push_back('\f'); return {};
    case 'n': out.push_back('\n'); return {};
    case 'r': out.push_back('\r'); return {};
    case 't': out.push_back('\t'); return {};
    case 'u': break;
    default: return problem(JsonProblem::InvalidEscape);
  }
  const std::uint32_t first = VORELM_TRY(read_hex4());
  // A trailing surrogate with no leading one is rejected outright.
  if (first >= 0xDC00 && first <= 0xDFFF) return problem(JsonProblem::InvalidUnicodeCodePoint);
  if (first < 0xD800 || first > 0xDBFF) {
    append_utf8(out, first);
    return {};
  }
  // A leading surrogate must be followed at once by an escaped trailing one.
  if (at_end()) return problem(JsonProblem::EofWhileParsingString);
  // The byte after the first escape is not consumed, so the error names the place after its last
  // hex digit.
  if (peek() != '\\') return problem(JsonProblem::LoneLeadingSurrogate);
  bump();
  if (at_end()) return problem(JsonProblem::EofWhileParsingString);
  if (peek() != 'u') return problem(JsonProblem::LoneLeadingSurrogate);
  bump();
  const std::uint32_t second = VORELM_TRY(read_hex4());
  if (second < 0xDC00 || second > 0xDFFF) return problem(JsonProblem::LoneLeadingSurrogate);
  append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
  return {};
}

Result<std::uint32_t> JsonCursor::read_hex4() {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return problem(JsonProblem::EofWhileParsingString);
    const int digit = hex_value(peek());
    bump();
    if (digit < 0) return problem(JsonProblem::UnexpectedEndOfHexEscape);
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// After the opening bracket or brace.
inline Result<void> JsonCursor::open_container(ValueHead& head) {
  // The opening byte is already consumed. With a limit of 127, the 128th nested bracket fails.
  if (depth_ + std::size_t{1} > kJsonMaxDepth) return problem(JsonProblem::RecursionLimitExceeded);
  ++depth_;
  head.first = true;
  return {};
}

Result<bool> JsonCursor::next_item_or_close(ValueHead& container) {
  // Once closed, further calls answer false without reading input.
  if (container.ended) return false;
  const bool more = VORELM_TRY(container.kind == DocKind::Map ? next_map_entry(container) : next_array_item(container));
  if (!more) {
    --depth_;
    // The end is recorded after the closing byte.
    close_value(container);
  }
  return more;
}

inline Result<bool> JsonCursor::next_array_item(ValueHead& array) {
  skip_whitespace();
  if (at_end()) return problem(JsonProblem::EofWhileParsingList);
  if (array.first) {
    array.first = false;
    // A non-']' byte is left for next_value, so "[,1]" fails there with expected value.
    if (peek() != ']') return true;
    bump();
    return false;
  }
  const char c = peek();
  bump();
  if (c == ']') return false;
  // "[1 2]" fails with expected `,` or `]` just after the 2.
  if (c != ',') return problem(JsonProblem::ExpectedListCommaOrEnd);
  skip_whitespace();
  // "[1,]" is reported as a trailing comma, just after the ']'.
  if (!at_end() && peek() == ']') {
    bump();
    return problem(JsonProblem::TrailingComma);
  }
  return true;
}

inline Result<bool> JsonCursor::next_map_entry(ValueHead& map) {
  skip_whitespace();
  if (at_end()) return problem(JsonProblem::EofWhileParsingObject);
  if (map.first) {
    map.first = false;
    if (peek() == '}') {
      bump();
      return false;
    }
  } else {
    const char c = peek();
    bump();
    if (c == '}') return false;
    if (c != ',') return problem(JsonProblem::ExpectedObjectCommaOrEnd);
    skip_whitespace();
    if (!at_end() && peek() == '}') {
      bump();
      return problem(JsonProblem::TrailingComma);
    }
  }
  if (at_end()) return problem(JsonProblem::EofWhileParsingObject);
  // "{1:2}" fails here with key must be a string.
  if (peek() != '"') {
    bump();
    return problem(JsonProblem::KeyMustBeAString);
  }
  // The quote is left unconsumed: read_key opens the key at it on the next next_value call.
  key_due_ = true;
  return true;
}

}  // namespace vorelm
