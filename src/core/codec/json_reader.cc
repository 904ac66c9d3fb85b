#include "codec/json_reader.h"

#include <cstdint>
#include <limits>
#include <string>

#include "codec/float_text.h"
#include "codec/utf8.h"
#include "support/host_hooks.h"

namespace vorelm {

namespace {

enum class JsonProblem {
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
  internal_failure("unknown JSON problem");
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

// Recursive descent; the depth limit bounds the recursion. Every error is reported at
// the reader's current place: after the byte that was found wrong, or at the end.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  Result<DocValue> document() {
    DocValue value = VORELM_TRY(parse_value(0));
    skip_whitespace();
    if (!at_end()) {
      bump();
      return problem(JsonProblem::TrailingCharacters);
    }
    return value;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void bump() {
    if (text_[pos_++] == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
  }
  SourcePosition here() const { return {pos_, line_, column_}; }

  Unexpected problem(JsonProblem p) const {
    return fail(std::string(describe(p)) + " at line " + std::to_string(line_) + " column " +
                std::to_string(column_));
  }

  void skip_whitespace() {
    while (!at_end()) {
      const char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      bump();
    }
  }

  // Consumes the first byte of a value and returns its origin so far.
  DocOrigin open_value() {
    const std::uint64_t offset = pos_;
    bump();
    DocOrigin origin;
    origin.format = SourceFormat::Json;
    origin.start = here();
    origin.start.offset = offset;
    return origin;
  }

  DocValue close_value(DocValue::Data data, DocOrigin origin) const {
    origin.end = here();
    return DocValue(std::move(data), origin);
  }

  Result<DocValue> parse_value(std::size_t depth) {
    VORELM_TRY(interruption_.step());
    skip_whitespace();
    if (at_end()) return problem(JsonProblem::EofWhileParsingValue);
    switch (peek()) {
      case 'n': return parse_word("null", DocNull{});
      case 't': return parse_word("true", true);
      case 'f': return parse_word("false", false);
      case '"': {
        DocOrigin origin = open_value();
        std::string text = VORELM_TRY(parse_string_body());
        return close_value(std::move(text), origin);
      }
      case '[': return parse_array(depth);
      case '{': return parse_object(depth);
      default:
        if (peek() == '-' || is_digit(peek())) return parse_number();
        bump();
        return problem(JsonProblem::ExpectedValue);
    }
  }

  Result<DocValue> parse_word(std::string_view word, DocValue::Data data) {
    DocOrigin origin = open_value();
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (at_end()) return problem(JsonProblem::EofWhileParsingValue);
      const char c = peek();
      bump();
      if (c != word[i]) return problem(JsonProblem::ExpectedIdent);
    }
    return close_value(std::move(data), origin);
  }

  // Requires at least one digit at the current place.
  Result<void> digits() {
    if (at_end()) return problem(JsonProblem::EofWhileParsingValue);
    if (!is_digit(peek())) {
      bump();
      return problem(JsonProblem::InvalidNumber);
    }
    while (!at_end() && is_digit(peek())) bump();
    return {};
  }

  Result<DocValue> parse_number() {
    const std::size_t begin = pos_;
    DocOrigin origin = open_value();
    const bool negative = text_[begin] == '-';
    if (negative) {
      if (at_end()) return problem(JsonProblem::EofWhileParsingValue);
      if (!is_digit(peek())) {
        bump();
        return problem(JsonProblem::InvalidNumber);
      }
      bump();
    }
    // The first digit is consumed; a leading zero stands alone.
    if (text_[pos_ - 1] == '0') {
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
    const std::string_view token = text_.substr(begin, pos_ - begin);
    if (integral) {
      if (auto value = integer_value(token, negative)) return close_value(std::move(*value), origin);
    }
    const std::optional<double> value = float_from_text(token);
    if (!value) return problem(JsonProblem::NumberOutOfRange);
    return close_value(*value, origin);
  }

  // The integer when it fits 64 bits (unsigned, or signed when negative).
  static std::optional<DocValue::Data> integer_value(std::string_view token, bool negative) {
    std::uint64_t magnitude = 0;
    for (const char c : token.substr(negative ? 1 : 0)) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
      magnitude = magnitude * 10 + digit;
    }
    if (!negative) return DocValue::Data(magnitude);
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (magnitude > kMinMagnitude) return std::nullopt;
    if (magnitude == 0) return DocValue::Data(std::uint64_t{0});
    return DocValue::Data(static_cast<std::int64_t>(0 - magnitude));
  }

  // After the opening quote; consumes the closing one.
  Result<std::string> parse_string_body() {
    std::string out;
    while (true) {
      if (at_end()) return problem(JsonProblem::EofWhileParsingString);
      const char c = peek();
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"') {
        bump();
        return out;
      }
      if (c == '\\') {
        bump();
        VORELM_TRY(parse_escape(out));
      } else if (byte < 0x20) {
        bump();
        return problem(JsonProblem::ControlCharacterInString);
      } else if (byte < 0x80) {
        out.push_back(c);
        bump();
      } else {
        const std::string_view rest = text_.substr(pos_, 4);
        const std::size_t length = utf8_sequence_length(rest);
        if (length == 0) {
          const auto broken = find_utf8_problem(rest);
          if (broken && !broken->error_len && pos_ + rest.size() == text_.size()) {
            return problem(JsonProblem::EofWhileParsingString);
          }
          bump();
          return problem(JsonProblem::InvalidUnicodeCodePoint);
        }
        out.append(rest.substr(0, length));
        for (std::size_t i = 0; i < length; ++i) bump();
      }
    }
  }

  // After the backslash.
  Result<void> parse_escape(std::string& out) {
    if (at_end()) return problem(JsonProblem::EofWhileParsingString);
    const char c = peek();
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
    const std::uint32_t first = VORELM_TRY(parse_hex4());
    if (first >= 0xDC00 && first <= 0xDFFF) return problem(JsonProblem::InvalidUnicodeCodePoint);
    if (first < 0xD800 || first > 0xDBFF) {
      append_utf8(out, first);
      return {};
    }
    // A leading surrogate must be followed at once by an escaped trailing one.
    if (at_end()) return problem(JsonProblem::EofWhileParsingString);
    if (peek() != '\\') return problem(JsonProblem::LoneLeadingSurrogate);
    bump();
    if (at_end()) return problem(JsonProblem::EofWhileParsingString);
    if (peek() != 'u') return problem(JsonProblem::LoneLeadingSurrogate);
    bump();
    const std::uint32_t second = VORELM_TRY(parse_hex4());
    if (second < 0xDC00 || second > 0xDFFF) return problem(JsonProblem::LoneLeadingSurrogate);
    append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
    return {};
  }

  Result<std::uint32_t> parse_hex4() {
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

  Result<DocValue> parse_array(std::size_t depth) {
    DocOrigin origin = open_value();
    if (depth + 1 > kJsonMaxDepth) return problem(JsonProblem::RecursionLimitExceeded);
    DocArray items;
    skip_whitespace();
    if (at_end()) return problem(JsonProblem::EofWhileParsingList);
    if (peek() == ']') {
      bump();
      return close_value(std::move(items), origin);
    }
    while (true) {
      items.push_back(VORELM_TRY(parse_value(depth + 1)));
      skip_whitespace();
      if (at_end()) return problem(JsonProblem::EofWhileParsingList);
      const char c = peek();
      bump();
      if (c == ']') return close_value(std::move(items), origin);
      if (c != ',') return problem(JsonProblem::ExpectedListCommaOrEnd);
      skip_whitespace();
      if (!at_end() && peek() == ']') {
        bump();
        return problem(JsonProblem::TrailingComma);
      }
    }
  }

  Result<DocValue> parse_object(std::size_t depth) {
    DocOrigin origin = open_value();
    if (depth + 1 > kJsonMaxDepth) return problem(JsonProblem::RecursionLimitExceeded);
    DocMap entries;
    skip_whitespace();
    if (at_end()) return problem(JsonProblem::EofWhileParsingObject);
    if (peek() == '}') {
      bump();
      return close_value(std::move(entries), origin);
    }
    while (true) {
      // At a key.
      if (at_end()) return problem(JsonProblem::EofWhileParsingObject);
      if (peek() != '"') {
        bump();
        return problem(JsonProblem::KeyMustBeAString);
      }
      DocOrigin key_origin = open_value();
      std::string key_text = VORELM_TRY(parse_string_body());
      DocValue key = close_value(std::move(key_text), key_origin);
      skip_whitespace();
      if (at_end()) return problem(JsonProblem::EofWhileParsingObject);
      if (peek() != ':') {
        bump();
        return problem(JsonProblem::ExpectedColon);
      }
      bump();
      DocValue value = VORELM_TRY(parse_value(depth + 1));
      entries.push_back(DocEntry{std::move(key), std::move(value)});
      skip_whitespace();
      if (at_end()) return problem(JsonProblem::EofWhileParsingObject);
      const char c = peek();
      bump();
      if (c == '}') return close_value(std::move(entries), origin);
      if (c != ',') return problem(JsonProblem::ExpectedObjectCommaOrEnd);
      skip_whitespace();
      if (!at_end() && peek() == '}') {
        bump();
        return problem(JsonProblem::TrailingComma);
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
  std::uint32_t column_ = 0;
  InterruptionPoll interruption_;  // a long text stops at Ctrl-C
};

}  // namespace

Result<DocValue> read_json(std::string_view text) { return JsonParser(text).document(); }

}  // namespace vorelm
