// The machinery shared by the language's parsers: position, failure recording, the
// two-pass entry, hard aborts, nesting limits, and the lexical rules (identifiers,
// numbers, composed identifiers with metric options, durations, window bounds).
//
// The parsers are scannerless parsing-expression grammars written by hand: a rule runs at
// the current position and either matches (advancing the position) or fails (leaving the
// position where it was). Failures of literals and labelled rules are recorded so that a
// failed parse can say what was expected at the furthest position reached (see
// grammar_error.h). Internal to the language front end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "language/composed_identifier.h"
#include "language/grammar_error.h"
#include "language/parser.h"
#include "language/syntax_tree.h"
#include "support/error.h"

namespace vorelm {

class ParseContext {
 public:
  explicit ParseContext(std::string_view text) : text_(text) {}
  ParseContext(const ParseContext&) = delete;
  ParseContext& operator=(const ParseContext&) = delete;

  std::string_view text() const { return text_; }
  std::size_t pos() const { return pos_; }
  void set_pos(std::size_t pos) { pos_ = pos; }
  bool at_end() const { return pos_ >= text_.size(); }

  // ---- failure recording ---------------------------------------------------------------
  // Records that `item` (a quoted literal, a label or "EOF") failed at `at`: the first
  // pass only tracks the furthest such position, the second collects the items there.
  // Nothing is recorded inside a quiet (labelled) rule or after an abort.
  void record(std::size_t at, std::string_view item);
  // Records the literal `literal` in double quotes.
  void record_literal(std::size_t at, std::string_view literal);

  // A labelled rule's body runs quietly; the rule records its label when the body fails.
  class Quiet {
   public:
    explicit Quiet(ParseContext& context) : context_(context) { ++context_.quiet_depth_; }
    ~Quiet() { --context_.quiet_depth_; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

   private:
    ParseContext& context_;
  };

  // ---- hard aborts ----------------------------------------------------------------------
  // An abort ends the whole parse with `error` (a number that cannot be converted, a text
  // nested too deeply): from then on every rule fails at once and the entry returns the
  // error. The first abort wins.
  void abort(Error error);
  bool aborted() const { return abort_.has_value(); }

  // Aborts with the nesting-limit error at `at` when `height` exceeds kMaxTreeDepth.
  bool check_height(std::size_t height, std::size_t at);

  // Counts one level of textual nesting for as long as it lives; converts to false (and
  // has aborted the parse) when the limit is exceeded.
  class Nesting {
   public:
    explicit Nesting(ParseContext& context);
    ~Nesting() { --context_.nesting_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    explicit operator bool() const { return ok_; }

   private:
    ParseContext& context_;
    bool ok_;
  };
  std::size_t nesting() const { return nesting_; }
  // The deepest nesting count reached since it was last set. A rule that remembers its
  // outcome measures how many levels below its own it went; a rule that reuses one raises
  // this as far as parsing again would have.
  std::size_t deepest() const { return deepest_; }
  void set_deepest(std::size_t level) { deepest_ = level; }

  // ---- primitives -----------------------------------------------------------------------
  // Matches the exact bytes `literal` (never empty), or records it and fails.
  bool literal(std::string_view literal);
  // The `_` rule: spaces, tabs and line feeds (never recorded).
  void skip_whitespace();

  // ---- lexical rules --------------------------------------------------------------------
  // Each returns the rule's result and advances, or fails without moving.
  std::optional<std::string_view> identifier();
  // Converts the matched digits; a value beyond int64 aborts the parse.
  std::optional<std::int64_t> integer();
  // Converts the whole matched text to a Number; a text the decimal type cannot hold
  // aborts the parse.
  std::optional<Number> float_literal();
  // A composed identifier of at least two components, with optional metric options.
  std::optional<RawIdentifier> composed_identifier();
  std::optional<Duration> duration();
  std::optional<BoundExpr> bound();
  // The stand-alone form: one component is enough; the result split into parts.
  std::optional<ComposedIdentifier> standalone_composed_identifier();

  // ---- entry ----------------------------------------------------------------------------
  // Runs `rule` (called as rule(ParseContext&), returning std::optional<T>) over the whole
  // text in two passes: the first finds the furthest failure, the second collects what
  // was expected there. Returns the value, the abort error, or the grammar error's
  // message.
  template <class Rule>
  static auto run_entry(std::string_view text, Rule&& rule)
      -> Result<typename std::invoke_result_t<Rule&, ParseContext&>::value_type>;

 private:
  void begin_pass(bool collecting);
  // Records "EOF" and fails unless the whole text was consumed.
  bool require_end();
  Error take_abort_error();
  GrammarError grammar_error() const;

  // The labelled part of a composed identifier: "@"? component ("." component)*, with at
  // least `min_components` components. Returns the offset of the first component.
  std::optional<std::size_t> composed_parts(std::size_t min_components,
                                            std::vector<std::string_view>* parts);
  std::optional<std::string_view> component();
  std::optional<std::string_view> address();
  std::optional<std::string> option_value();
  std::optional<MetricOption> metric_option();
  bool labelled_literal(std::string_view literal, std::string_view label);
  std::optional<std::vector<MetricOption>> metric_options();
  // metric_options? after the last component: no options when absent.
  std::vector<MetricOption> optional_metric_options();

  // The last scanned run of characters of one class, as [low, high).
  struct Run {
    std::size_t low = 0;
    std::size_t high = 0;
    // The end of the run of `in_run` characters starting at `pos`.
    std::size_t end_from(std::string_view text, std::size_t pos, bool (*in_run)(char));
  };

  std::string_view text_;
  Run whitespace_run_;
  Run word_run_;
  std::size_t pos_ = 0;
  std::size_t furthest_ = 0;
  std::size_t quiet_depth_ = 0;
  bool collecting_ = false;
  std::set<std::string> expected_;
  std::size_t nesting_ = 0;
  std::size_t deepest_ = 0;
  std::optional<Error> abort_;
};

// ---- messages -----------------------------------------------------------------------------
Error number_conversion_error(std::string_view kind, std::string_view text, Error reason);
Error nesting_limit_error(const TextLocation& location);
// The text nests deeper than the thread's stack allows (see support/stack_limit.h).
Error stack_limit_error(const TextLocation& location);

// ---- implementation of the template ---------------------------------------------------------

template <class Rule>
auto ParseContext::run_entry(std::string_view text, Rule&& rule)
    -> Result<typename std::invoke_result_t<Rule&, ParseContext&>::value_type> {
  ParseContext context(text);
  context.begin_pass(false);
  auto first = rule(context);
  if (context.aborted()) return Unexpected(context.take_abort_error());
  if (first && context.require_end()) return std::move(*first);

  context.begin_pass(true);
  auto second = rule(context);
  if (context.aborted()) return Unexpected(context.take_abort_error());
  if (second && context.require_end()) {
    internal_failure("Parser is nondeterministic: succeeded when reparsing for error position");
  }
  const GrammarError error = context.grammar_error();
  return Unexpected(Error(error.message()).with_help(ErrorHelp::TextOffset{error.location.offset}));
}

}  // namespace vorelm
