// A method's signature, read from the first line of its docstring:
//
//   "replay($self, parameters, timeseries, last_update_time, instants, *, before_data='raise')\n--\n\n..."
//
// The interpreter shows that line as __text_signature__ (inspect.signature, help), and
// the argument binder (frame.h) reads its parameters from the same text, so the names,
// defaults and keyword-only marker are written once. A docstring known at compile time
// is read at compile time (text_signature()), where a malformed line fails to build.
//
// The line accepts what the binder can honour: an optional `$self` first; names, each
// optionally with a default (a quoted text or a bare word such as None); a `/` after
// the positional-only ones and a `*` before the keyword-only ones; the parameters
// without a default first, and none of them keyword-only. Defaults are shown, not used: an omitted argument binds to
// None, and its conversion gives the default's meaning.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vorelm {

inline constexpr size_t kMaxParameters = 8;

struct TextSignature {
  std::string_view name;  // the method's name, before the parenthesis
  std::array<std::string_view, kMaxParameters> parameters{};
  size_t size = 0;
  size_t required = 0;         // the first `required` have no default
  size_t positional = 0;       // the first `positional` may be passed by position
  size_t positional_only = 0;  // the first `positional_only` may not be passed by keyword
  bool has_self = false;       // `$self` comes first: the messages count it, as for a method
};

namespace text_signature_detail {

// Not constexpr on purpose: reached while reading a docstring at compile time, it makes
// the build fail at the faulty line; at run time it is an internal failure.
[[noreturn]] void malformed(std::string_view doc, const char* why);

constexpr bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Reads one line from its start, each step consuming what it accepts.
class LineReader {
 public:
  constexpr explicit LineReader(std::string_view doc) : doc_(doc) {}

  constexpr bool take(std::string_view text) {
    if (doc_.substr(at_, text.size()) != text) return false;
    at_ += text.size();
    return true;
  }
  constexpr std::string_view word() {
    const size_t start = at_;
    while (at_ < doc_.size() && is_word_char(doc_[at_])) ++at_;
    return doc_.substr(start, at_ - start);
  }
  // A default as written: 'text' (no quote inside) or a bare word.
  constexpr std::string_view default_value() {
    const size_t start = at_;
    if (take("'")) {
      while (at_ < doc_.size() && doc_[at_] != '\'' && doc_[at_] != '\n') ++at_;
      if (!take("'")) return {};
      return doc_.substr(start, at_ - start);
    }
    return word();
  }
  [[noreturn]] void fail(const char* why) const { malformed(doc_, why); }

 private:
  std::string_view doc_;
  size_t at_ = 0;
};

}  // namespace text_signature_detail

constexpr TextSignature parse_text_signature(std::string_view doc) {
  text_signature_detail::LineReader line(doc);
  TextSignature signature;
  signature.name = line.word();
  if (signature.name.empty() || !line.take("(")) line.fail("no name( at the start of the docstring");
  signature.has_self = line.take("$self");
  bool keyword_only = false;
  bool closed = line.take(")");
  if (!closed && signature.has_self && !line.take(", ")) line.fail("$self not followed by ', '");
  while (!closed) {
    if (line.take("/")) {
      if (keyword_only || signature.positional_only != 0 || signature.size == 0) line.fail("misplaced /");
      signature.positional_only = signature.size;
    } else if (line.take("*")) {
      if (keyword_only) line.fail("a second *");
      keyword_only = true;
    } else {
      const std::string_view name = line.word();
      if (name.empty()) line.fail("a parameter without a name");
      if (signature.size == kMaxParameters) line.fail("more parameters than kMaxParameters");
      for (size_t i = 0; i < signature.size; ++i)
        if (signature.parameters[i] == name) line.fail("a parameter named twice");
      const bool has_default = line.take("=");
      if (has_default && line.default_value().empty()) line.fail("a default that is neither 'text' nor a word");
      // The binder knows one boundary between required and defaulted parameters, and
      // words a missing argument as a positional one.
      if (!has_default && signature.required != signature.size) line.fail("a required parameter after a default");
      if (!has_default && keyword_only) line.fail("a keyword-only parameter without a default");
      signature.parameters[signature.size++] = name;
      if (!has_default) signature.required = signature.size;
      if (!keyword_only) signature.positional = signature.size;
    }
    closed = line.take(")");
    if (!closed && !line.take(", ")) line.fail("parameters not separated by ', '");
  }
  if (keyword_only && signature.positional == signature.size) line.fail("a * with no parameter after it");
  // Without this separator the interpreter shows no signature at all.
  if (!line.take("\n--\n\n")) line.fail("the signature line not followed by \"\\n--\\n\\n\"");
  return signature;
}

// The signature of a docstring known at compile time; a malformed one does not build.
consteval TextSignature text_signature(std::string_view doc) { return parse_text_signature(doc); }

}  // namespace vorelm
