/*
 * A recursive-descent scanner over text_: each rule tries a match at pos_, moves pos_ past it on
 * success, and on failure records the item it expected at that offset. Error reporting relies on
 * two passes set up by begin_pass: with collecting off, record only pushes furthest_ forward; with
 * collecting on, it keeps the item texts recorded at exactly furthest_, which grammar_error then
 * reports. Compound rules run their inner attempts in Quiet scopes and then record one label for
 * the whole rule. A fatal problem such as too deep nesting, stack exhaustion or a number that
 * cannot be converted is stored once in abort_, after which literal, identifier and the number
 * rules fail at once and record keeps nothing.
 */
#include "language/parse_context.h"

#include <charconv>

#include "support/stack_limit.h"

namespace vorelm {

namespace {

bool is_word_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_word_char(char c) { return is_word_start(c) || (c >= '0' && c <= '9'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// ---- messages ---------------------------------------------------------------------------

Error number_conversion_error(std::string_view kind, std::string_view text, Error reason) {
  // Keeps the conversion error as the cause and adds the kind and matched text, e.g. "while
  // parsing integer number '99999999999999999999'".
  return std::move(reason).context("while parsing " + std::string(kind) + " number '" +
                                   std::string(text) + "'");
}

// The help carries the byte offset alongside the line and column of the message text.
Error nesting_limit_error(const TextLocation& location) {
  return Error("error at " + std::to_string(location.line) + ":" +
               std::to_string(location.column) + ": nesting exceeds the limit of " +
               std::to_string(kMaxTreeDepth) + " levels")
      .with_help(ErrorHelp::TextOffset{location.offset});
}

// Reuses the message of the shared stack-exhaustion error after a location prefix.
Error stack_limit_error(const TextLocation& location) {
  return Error("error at " + std::to_string(location.line) + ":" + std::to_string(location.column) + ": " +
               stack_exhausted_error("the text").message());
}

// ---- failure recording --------------------------------------------------------------------

void ParseContext::record(std::size_t at, std::string_view item) {
  // On the first pass only the furthest offset matters; on the second, items are kept only at that
  // offset, e.g. failures at offsets 3, 7 and 5 leave furthest_ at 7 and only the items recorded
  // at 7.
  if (quiet_depth_ != 0 || abort_) return;
  if (!collecting_) {
    if (at > furthest_) furthest_ = at;
  } else if (at == furthest_) {
    expected_.emplace(item);
  }
}

// The quoted form is built only on the collecting pass at the furthest offset; every other case
// goes through record, where the item text is never stored.
void ParseContext::record_literal(std::size_t at, std::string_view literal) {
  // Build the quoted text only when it can be kept.
  if (quiet_depth_ != 0 || abort_) return;
  if (collecting_ && at == furthest_) {
    std::string quoted;
    quoted.reserve(literal.size() + 2);
    quoted += '"';
    quoted += literal;
    quoted += '"';
    expected_.insert(std::move(quoted));
  } else {
    record(at, literal);
  }
}

// The first error wins, so a later abort cannot replace the cause that stopped the parse.
void ParseContext::abort(Error error) {
  if (!abort_) abort_ = std::move(error);
}

// Heights up to kMaxTreeDepth are accepted; a larger one aborts with the location of `at`.
bool ParseContext::check_height(std::size_t height, std::size_t at) {
  if (height <= kMaxTreeDepth) return true;
  abort(nesting_limit_error(locate(text_, at)));
  return false;
}

// Each guard raises the nesting count and updates the deepest level reached; ok_ is false when the
// parse has already aborted, the depth exceeds kMaxTreeDepth, or the stack is exhausted.
ParseContext::Nesting::Nesting(ParseContext& context) : context_(context) {
  ++context_.nesting_;
  if (context_.nesting_ > context_.deepest_) context_.deepest_ = context_.nesting_;
  ok_ = !context_.abort_ && context_.nesting_ <= kMaxTreeDepth && !stack_exhausted();
  if (!ok_) {
    const TextLocation location = locate(context_.text_, context_.pos_);
    // Depth takes precedence as the cause; if the parse had already aborted, abort keeps the
    // earlier error and this one is dropped.
    context_.abort(context_.nesting_ > kMaxTreeDepth ? nesting_limit_error(location) : stack_limit_error(location));
  }
}

// furthest_ and abort_ are left as they are, so the collecting pass gathers items at the furthest
// offset found by the previous pass.
void ParseContext::begin_pass(bool collecting) {
  pos_ = 0;
  quiet_depth_ = 0;
  nesting_ = 0;
  deepest_ = 0;
  collecting_ = collecting;
  expected_.clear();
}

// Leftover text counts as a failure expecting "EOF" at the current position.
bool ParseContext::require_end() {
  if (at_end()) return true;
  record(pos_, "EOF");
  return false;
}

// Requires a stored error, since it is dereferenced; afterwards the context no longer counts as
// aborted.
Error ParseContext::take_abort_error() {
  Error error = std::move(*abort_);
  abort_.reset();
  return error;
}

GrammarError ParseContext::grammar_error() const {
  return GrammarError{locate(text_, furthest_), expected_};
}

// ---- primitives ---------------------------------------------------------------------------

bool ParseContext::literal(std::string_view literal) {
  // The literal must be non-empty, since its first byte is read.
  if (abort_) return false;
  // Most attempts fail on the first byte; compare it before the rest.
  if (pos_ < text_.size() && text_[pos_] == literal.front() && text_.substr(pos_).starts_with(literal)) {
    pos_ += literal.size();
    return true;
  }
  record_literal(pos_, literal);
  return false;
}

// The grammar tries alternatives that begin alike and re-parses nested text, so the same
// run of whitespace or word characters is scanned again and again; remembering the last
// run of each keeps a long run from being rescanned at every attempt.
std::size_t ParseContext::Run::end_from(std::string_view text, std::size_t pos, bool (*in_run)(char)) {
  // If pos lies inside the cached run [low, high), every byte from pos to high passes the same
  // test, so high is the end, e.g. a cached run 10..25 answers pos 14 with 25 without scanning.
  // Each Run serves one predicate, which is why whitespace and words keep separate caches.
  if (pos >= low && pos < high) return high;
  std::size_t end = pos;
  while (end < text.size() && in_run(text[end])) ++end;
  // Only non-empty runs replace the cache, so an empty scan leaves the earlier run usable.
  if (end > pos) {
    low = pos;
    high = end;
  }
  return end;
}

void ParseContext::skip_whitespace() {
  // Only space, tab and line feed are skipped; a carriage return stops the run.
  pos_ = whitespace_run_.end_from(text_, pos_, [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
}

// ---- lexical rules --------------------------------------------------------------------------

std::optional<std::string_view> ParseContext::identifier() {
  // A word starts with a letter or underscore and continues with letters, digits or underscores;
  // on a match pos_ moves to the run's end.
  if (abort_) return std::nullopt;
  const std::size_t start = pos_;
  if (pos_ < text_.size() && is_word_start(text_[pos_])) {
    const std::size_t end = word_run_.end_from(text_, pos_, is_word_char);
    pos_ = end;
    return text_.substr(start, end - start);
  }
  record(start, "identifier");
  return std::nullopt;
}

namespace {

// `integer`: "0" / [1-9] [0-9]*. Returns the end of the match, or npos.
std::size_t match_integer(std::string_view text, std::size_t pos) {
  // "0" matches on its own, so "012" matches only "0" and leaves "12" for the next rule.
  if (pos >= text.size()) return std::string_view::npos;
  if (text[pos] == '0') return pos + 1;
  if (text[pos] < '1' || text[pos] > '9') return std::string_view::npos;
  ++pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  return pos;
}

// `relative_integer`: ("+" / "-")? integer.
std::size_t match_relative_integer(std::string_view text, std::size_t pos) {
  // The sign is optional, but a sign with no digits after it is no match.
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  return match_integer(text, pos);
}

}  // namespace

// No sign is accepted here, so counts and durations are never negative.
std::optional<std::int64_t> ParseContext::integer() {
  if (abort_) return std::nullopt;
  const std::size_t start = pos_;
  const std::size_t end = match_integer(text_, pos_);
  if (end == std::string_view::npos) {
    record(start, "integer");
    return std::nullopt;
  }
  const std::string_view digits = text_.substr(start, end - start);
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A value past the int64 range, e.g. "9223372036854775808", aborts the parse instead of
  // recording a failure, so no other alternative is tried.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) {
    abort(number_conversion_error("integer", digits,
                                  Error("number too large to fit in target type")));
    return std::nullopt;
  }
  pos_ = end;
  return value;
}

std::optional<Number> ParseContext::float_literal() {
  if (abort_) return std::nullopt;
  const std::size_t start = pos_;
  // The sub-rules only shape the text; the whole text is converted at once, so the digits
  // of a long mantissa need not fit an int64.
  std::size_t end = match_relative_integer(text_, start);
  if (end == std::string_view::npos) {
    record(start, "float");
    return std::nullopt;
  }
  // The fraction needs no digits, so "3." matches both characters.
  if (end < text_.size() && text_[end] == '.') {
    ++end;
    while (end < text_.size() && is_digit(text_[end])) ++end;
  }
  if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
    // An exponent is taken only if it has digits, so in "1e" only "1" is matched.
    const std::size_t exponent_end = match_relative_integer(text_, end + 1);
    if (exponent_end != std::string_view::npos) end = exponent_end;
  }
  const std::string_view matched = text_.substr(start, end - start);
  // A number the converter rejects aborts with the matched text, e.g. "-2.5e+3" is passed whole.
  Result<Number> number = Number::from_text(matched);
  if (!number) {
    abort(number_conversion_error("float", matched, std::move(number).error()));
    return std::nullopt;
  }
  pos_ = end;
  return std::move(*number);
}

std::optional<std::string_view> ParseContext::address() {
  const std::size_t start = pos_;
  // An address is "0x" followed by exactly 40 hex digits, 42 bytes in all; bytes after the 42nd
  // are not examined.
  if (text_.substr(start).starts_with("0x") && text_.size() - start >= 42) {
    bool all_hex = true;
    for (std::size_t i = start + 2; i < start + 42; ++i) all_hex = all_hex && is_hex_digit(text_[i]);
    if (all_hex) {
      pos_ = start + 42;
      return text_.substr(start, 42);
    }
  }
  record(start, "address");
  return std::nullopt;
}

// The inner failures are silenced so a failed component reports only "component identifier"; a
// leading digit fails the identifier, so an address is tried.
std::optional<std::string_view> ParseContext::component() {
  const std::size_t start = pos_;
  std::optional<std::string_view> matched;
  {
    Quiet quiet(*this);
    matched = identifier();
    if (!matched) matched = address();
  }
  if (!matched) record(start, "component identifier");
  return matched;
}

// Matches an optional "@", then components joined by "." up to the last one that parses, and
// requires at least min_components of them; a trailing "." with no component after it is left
// unread. On success it returns the offset of the first component, after any "@".
std::optional<std::size_t> ParseContext::composed_parts(std::size_t min_components,
                                                        std::vector<std::string_view>* parts) {
  if (abort_) return std::nullopt;
  const std::size_t start = pos_;
  bool has_at = false;
  std::size_t first = start;
  bool ok = false;
  {
    Quiet quiet(*this);
    has_at = literal("@");
    first = pos_;
    if (auto head = component()) {
      if (parts) parts->push_back(*head);
      std::size_t count = 1;
      while (true) {
        const std::size_t save = pos_;
        if (!literal(".")) break;
        auto next = component();
        if (!next) {
          pos_ = save;
          break;
        }
        if (parts) parts->push_back(*next);
        ++count;
      }
      ok = count >= min_components;
    }
  }
  // With "@" present the failure is recorded also one byte later, e.g. "@a" with a minimum of two
  // records "composed identifier" at both offsets.
  if (!ok) {
    pos_ = start;
    if (parts) parts->clear();
    record(start, "composed identifier");
    if (has_at) record(start + 1, "composed identifier");
    return std::nullopt;
  }
  return first;
}

std::optional<std::string> ParseContext::option_value() {
  const std::size_t start = pos_;
  std::optional<std::string> value;
  {
    Quiet quiet(*this);
    // A quoted value runs to the next double quote with no escapes; without a closing quote pos_
    // goes back, and the word form then fails at the quote, so the rule fails.
    if (literal("\"")) {
      const std::size_t close = text_.find('"', pos_);
      if (close != std::string_view::npos) {
        value = std::string(text_.substr(pos_, close - pos_));
        pos_ = close + 1;
      } else {
        pos_ = start;
      }
    }
    if (!value) {
      if (auto word = identifier()) value = std::string(*word);
    }
  }
  if (!value) record(start, "value");
  return value;
}

std::optional<MetricOption> ParseContext::metric_option() {
  if (abort_) return std::nullopt;
  const std::size_t start = pos_;
  std::optional<MetricOption> option;
  {
    Quiet quiet(*this);
    // The named form "name = value" is tried first, with optional whitespace around "="; otherwise
    // the whole text is retried as a positional value, so a lone word such as WETH becomes a
    // positional option.
    if (auto name = identifier()) {
      skip_whitespace();
      if (literal("=")) {
        skip_whitespace();
        if (auto value = option_value()) {
          option.emplace(OptionName::Named{std::string(*name)}, OptionValue::String{std::move(*value)});
        }
      }
    }
    if (!option) {
      pos_ = start;
      if (auto value = option_value()) {
        option.emplace(OptionName::Positional{}, OptionValue::String{std::move(*value)});
      }
    }
  }
  if (!option) {
    pos_ = start;
    record(start, "metric option");
  }
  return option;
}

// Records the given label instead of the quoted literal, so messages show e.g. "option separator
// ','".
bool ParseContext::labelled_literal(std::string_view literal_text, std::string_view label) {
  const std::size_t start = pos_;
  bool matched;
  {
    Quiet quiet(*this);
    matched = literal(literal_text);
  }
  if (!matched) record(start, label);
  return matched;
}

// Accepts ":{", zero or more comma-separated options and "}", so ":{ }" gives an empty list; a
// trailing comma leaves pos_ before it, "}" then fails, and the whole rule fails with pos_
// restored.
std::optional<std::vector<MetricOption>> ParseContext::metric_options() {
  const std::size_t start = pos_;
  auto failed = [&]() -> std::optional<std::vector<MetricOption>> {
    pos_ = start;
    record(start, "metric options");
    return std::nullopt;
  };
  if (!literal(":{")) return failed();
  skip_whitespace();
  std::vector<MetricOption> options;
  if (auto first = metric_option()) {
    options.push_back(std::move(*first));
    while (true) {
      const std::size_t save = pos_;
      skip_whitespace();
      if (!labelled_literal(",", "option separator ','")) {
        pos_ = save;
        break;
      }
      skip_whitespace();
      auto next = metric_option();
      if (!next) {
        pos_ = save;
        break;
      }
      options.push_back(std::move(*next));
    }
  }
  skip_whitespace();
  if (!labelled_literal("}", "end of option '}'")) return failed();
  return options;
}

// An absent or malformed option list yields no options with pos_ restored, but the failures
// recorded during the attempt remain and can appear in the final error.
std::vector<MetricOption> ParseContext::optional_metric_options() {
  const std::size_t end = pos_;
  auto options = metric_options();
  if (!options) {
    pos_ = end;
    return {};
  }
  return std::move(*options);
}

// Needs at least two components; the name is the text from the first component to the end of the
// last, without "@", and is taken before the options move pos_. For @pool.price:{fee="3000"} the
// name is "pool.price" and the position is the offset of 'p'.
std::optional<RawIdentifier> ParseContext::composed_identifier() {
  const auto first = composed_parts(2, nullptr);
  if (!first) return std::nullopt;
  RawIdentifier raw;
  raw.name = std::string(text_.substr(*first, pos_ - *first));
  raw.position = *first;
  raw.options = optional_metric_options();
  return raw;
}

// Accepts a single component and splits the options into named pairs and positional texts, each
// group in source order.
std::optional<ComposedIdentifier> ParseContext::standalone_composed_identifier() {
  std::vector<std::string_view> parts;
  if (!composed_parts(1, &parts)) return std::nullopt;
  ComposedIdentifier composed;
  composed.parts.assign(parts.begin(), parts.end());
  for (MetricOption& option : optional_metric_options()) {
    if (const std::string* name = option.first.name()) {
      composed.named.emplace_back(*name, option.second.text());
    } else {
      composed.positional.push_back(option.second.text());
    }
  }
  return composed;
}

// Each unit is tried from the same start; the unit word and "(" must be adjacent, spaces are
// allowed inside the parentheses, e.g. "days( 7 )" gives seven days.
std::optional<Duration> ParseContext::duration() {
  const std::size_t start = pos_;
  // One alternative per unit, tried in this order.
  auto unit = [&](std::string_view opener) -> std::optional<std::int64_t> {
    pos_ = start;
    if (!literal(opener)) return std::nullopt;
    skip_whitespace();
    auto count = integer();
    if (!count) return std::nullopt;
    skip_whitespace();
    if (!literal(")")) return std::nullopt;
    return count;
  };
  if (auto n = unit("weeks(")) return Duration(Duration::Weeks{*n});
  if (auto n = unit("days(")) return Duration(Duration::Days{*n});
  if (auto n = unit("hours(")) return Duration(Duration::Hours{*n});
  if (auto n = unit("minutes(")) return Duration(Duration::Minutes{*n});
  pos_ = start;
  return std::nullopt;
}

// Longer alternatives come before their prefixes: "t=t-1/365" before "t=t-", and "t=" before "t".
// "t=t-1/365" means a one-day delay; "t=t-" takes a duration such as "t=t-weeks(2)".
std::optional<BoundExpr> ParseContext::bound() {
  const std::size_t start = pos_;
  if (literal("last_update")) return BoundExpr(BoundExpr::LastUpdate{});
  if (literal("t=t-1/365")) return BoundExpr(BoundExpr::DelayedCurrentTime{Duration::Days{1}});
  if (literal("t=t-")) {
    skip_whitespace();
    if (auto d = duration()) return BoundExpr(BoundExpr::DelayedCurrentTime{std::move(*d)});
    // A failed duration restores the start so the later alternatives are tried from the beginning.
    pos_ = start;
  }
  if (literal("t=")) {
    skip_whitespace();
    if (auto n = float_literal()) return BoundExpr(BoundExpr::ExactTime{std::move(*n)});
    pos_ = start;
  }
  if (literal("t")) return BoundExpr(BoundExpr::CurrentTime{});
  pos_ = start;
  return std::nullopt;
}

}  // namespace vorelm
