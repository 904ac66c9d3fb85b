#include "language/parser.h"


#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "language/parse_context.h"
#include "language/writing_slip.h"

namespace vorelm {

namespace {

// A parsed node with the height of its tree (a leaf is 1).
template <class T>
struct WithHeight {
  T node;
  std::size_t height;
};
using Num = WithHeight<NumExpr>;
using Cond = WithHeight<BoolExpr>;
using Block = WithHeight<std::vector<Statement>>;

enum class NumOp { kAdd, kSub, kMul, kDiv, kPow };
struct NumOperator {
  std::string_view text;
  NumOp op;
};

// Expression levels, loosest first; within a level in the order they are tried ("*"
// before "**": "2 ** 3" first tries "*" with the operand "* 3", which fails).
constexpr std::size_t kNumLevels = 3;
constexpr std::size_t kPowLevel = 2;  // the one right-associative level
constexpr std::array<std::array<NumOperator, 2>, kNumLevels> kNumOperators = {{
    {{{"+", NumOp::kAdd}, {"-", NumOp::kSub}}},
    {{{"*", NumOp::kMul}, {"/", NumOp::kDiv}}},
    {{{"**", NumOp::kPow}, {"^", NumOp::kPow}}},
}};

// `at` is where the operator was written.
NumExpr make_binary(NumOp op, NumExpr left, NumExpr right, SourceOffset at) {
  switch (op) {
    case NumOp::kAdd:
      return NumExpr::Add{std::move(left), std::move(right), at};
    case NumOp::kSub:
      return NumExpr::Sub{std::move(left), std::move(right), at};
    case NumOp::kMul:
      return NumExpr::Mul{std::move(left), std::move(right), at};
    case NumOp::kDiv:
      return NumExpr::Div{std::move(left), std::move(right), at};
    case NumOp::kPow:
      return NumExpr::Pow{std::move(left), std::move(right), at};
  }
  internal_failure("unknown expression operator");
}

enum class Comparison { kEq, kLt, kLe, kGt, kGe };
struct ComparisonOperator {
  std::string_view text;
  Comparison op;
};
// In the order the comparison alternatives are tried ("<" before "<=").
constexpr std::array<ComparisonOperator, 5> kComparisons = {{
    {"=", Comparison::kEq},
    {"<", Comparison::kLt},
    {"<=", Comparison::kLe},
    {">", Comparison::kGt},
    {">=", Comparison::kGe},
}};

BoolExpr make_comparison(Comparison op, NumExpr left, NumExpr right) {
  switch (op) {
    case Comparison::kEq:
      return BoolExpr::Eq{std::move(left), std::move(right)};
    case Comparison::kLt:
      return BoolExpr::Lt{std::move(left), std::move(right)};
    case Comparison::kLe:
      return BoolExpr::Le{std::move(left), std::move(right)};
    case Comparison::kGt:
      return BoolExpr::Gt{std::move(left), std::move(right)};
    case Comparison::kGe:
      return BoolExpr::Ge{std::move(left), std::move(right)};
  }
  internal_failure("unknown comparison operator");
}

// Condition levels: 1 is OR, 2 is AND. An operand of "NOT" is parsed above every infix
// operator, so that "not a and b" is "(not a) and b".
constexpr int kOrLevel = 1;
constexpr int kAndLevel = 2;
constexpr int kAboveInfixLevel = kAndLevel + 1;

// The grammar of expressions, conditions and custom functions over one pass of a
// ParseContext.
class Grammar {
 public:
  explicit Grammar(ParseContext& context)
      : context_(context), outcome_pages_((context.text().size() >> kOutcomePageBits) + 1) {}

  // `expression`: records "expression" at its start when no atom matches.
  //
  // What it gave at a position is remembered (see Outcome) and given again, without
  // parsing, wherever the nesting count leaves room for the levels the first parse went
  // down: the same text is reached in many ways (as the argument of an unclosed call,
  // inside a right operand of "^" that the enclosing level tries again with one level
  // less, behind each of the parentheses around a condition), and parsing it afresh each
  // time is exponential in the number of such places. The outcome depends only on the
  // position as long as no nesting limit is hit, and the failures that parsing again would
  // record were recorded by the first parse in the same pass (it never runs quietly), so
  // reusing an outcome changes neither trees nor error messages. Where the levels do not
  // fit, parsing again runs into the limit and ends the parse with its error.
  std::optional<Num> expression() {
    ParseContext::Nesting nesting(context_);
    if (!nesting) return std::nullopt;
    const std::size_t start = context_.pos();
    const std::size_t level = context_.nesting();
    Outcome& known = outcome_at(start);
    if ((known.state == Outcome::kFailed || known.state == Outcome::kKept) &&
        level + known.depth <= kMaxTreeDepth) {
      context_.set_deepest(std::max(context_.deepest(), level + known.depth));
      if (known.state == Outcome::kFailed) return std::nullopt;
      context_.set_pos(known.end);
      return kept_.at(start);
    }
    const std::size_t outer_deepest = context_.deepest();
    context_.set_deepest(level);
    auto result = num_level(0);
    const std::size_t depth = context_.deepest() - level;
    context_.set_deepest(std::max(outer_deepest, context_.deepest()));
    if (context_.aborted()) return std::nullopt;
    if (!result) context_.record(start, "expression");
    // Pages never move, so `known` still refers to this position's entry.
    known = Outcome{result ? Outcome::kMatched : Outcome::kFailed, static_cast<std::uint16_t>(depth), context_.pos()};
    return result;
  }

  std::optional<Cond> condition() {
    ParseContext::Nesting nesting(context_);
    if (!nesting) return std::nullopt;
    return cond_level(kOrLevel);
  }

  std::optional<CustomFunction> custom_function();

 private:
  std::optional<Num> num_level(std::size_t min_level);
  std::optional<Num> num_atom();
  // `at`: where the function's name was written.
  std::optional<Num> call_arguments_and_close(std::string_view name, std::size_t at);
  std::optional<Num> aggregation_rest(std::string_view function, std::size_t at);
  std::optional<Cond> cond_level(int min_level);
  std::optional<Cond> cond_atom();
  std::optional<Cond> comparison();
  std::optional<Block> statements();
  std::optional<WithHeight<Statement>> statement();
  std::optional<WithHeight<Statement>> if_else();

  // The outcome of `expression` at one start position: whether it matched, how many
  // nesting levels below its own it went (at most kMaxTreeDepth), and where it ended. The
  // tree of a match is kept only once the construct around it has given it up (an
  // unclosed parenthesis or call, a comparison with no right side); a tree that became
  // part of a larger one is not copied, and reaching its text again parses it again.
  struct Outcome {
    enum State : std::uint8_t { kUnknown, kFailed, kMatched, kKept };
    State state = kUnknown;
    std::uint16_t depth = 0;
    std::size_t end = 0;
  };
  // Keeps the tree that `expression` just returned for `start` and the caller discards.
  void give_up(std::size_t start, Num value) {
    Outcome& known = outcome_at(start);
    if (known.state != Outcome::kMatched) return;
    known.state = Outcome::kKept;
    kept_.insert_or_assign(start, std::move(value));
  }

  // Outcomes by start position (an expression may start at the very end of the text), in
  // pages made when an expression first starts in them: a text that is mostly whitespace
  // or one long literal costs next to nothing.
  static constexpr std::size_t kOutcomePageBits = 6;
  Outcome& outcome_at(std::size_t pos) {
    std::unique_ptr<Outcome[]>& page = outcome_pages_[pos >> kOutcomePageBits];
    if (!page) page = std::make_unique<Outcome[]>(std::size_t(1) << kOutcomePageBits);
    return page[pos & ((std::size_t(1) << kOutcomePageBits) - 1)];
  }

  ParseContext& context_;
  std::vector<std::unique_ptr<Outcome[]>> outcome_pages_;
  std::unordered_map<std::size_t, Num> kept_;
};

std::optional<Num> Grammar::num_level(std::size_t min_level) {
  auto left = num_atom();
  if (!left) return std::nullopt;
  bool combined = true;
  while (combined) {
    combined = false;
    for (std::size_t level = min_level; level < kNumLevels && !combined; ++level) {
      for (const NumOperator& op : kNumOperators[level]) {
        const std::size_t save = context_.pos();
        context_.skip_whitespace();
        const std::size_t op_pos = context_.pos();
        if (!context_.literal(op.text)) {
          context_.set_pos(save);
          continue;
        }
        context_.skip_whitespace();
        std::optional<Num> right;
        if (level == kPowLevel) {
          ParseContext::Nesting nesting(context_);
          if (!nesting) return std::nullopt;
          right = num_level(level);
        } else {
          right = num_level(level + 1);
        }
        if (!right) {
          if (context_.aborted()) return std::nullopt;
          context_.set_pos(save);
          continue;
        }
        const std::size_t height = 1 + std::max(left->height, right->height);
        if (!context_.check_height(height, op_pos)) return std::nullopt;
        left.emplace(Num{make_binary(op.op, std::move(left->node), std::move(right->node), SourceOffset{op_pos}), height});
        combined = true;
        break;
      }
    }
  }
  return left;
}

std::optional<Num> Grammar::num_atom() {
  const std::size_t start = context_.pos();

  // "(" _ expression _ ")": the parentheses leave no node.
  if (context_.literal("(")) {
    context_.skip_whitespace();
    const std::size_t inner_start = context_.pos();
    if (auto inner = expression()) {
      context_.skip_whitespace();
      if (context_.literal(")")) return inner;
      give_up(inner_start, std::move(*inner));
    }
    context_.set_pos(start);
  }
  if (context_.aborted()) return std::nullopt;

  // identifier _ "of" _ composed_identifier _ "between" _ bound _ "and" _ bound
  if (auto function = context_.identifier()) {
    context_.skip_whitespace();
    if (context_.literal("of")) {
      if (auto aggregation = aggregation_rest(*function, start)) return aggregation;
    }
    context_.set_pos(start);
  }
  if (context_.aborted()) return std::nullopt;

  // identifier _ "(" (_ expression _) ** "," ")"
  if (auto name = context_.identifier()) {
    context_.skip_whitespace();
    if (context_.literal("(")) {
      if (auto call = call_arguments_and_close(*name, start)) return call;
    }
    context_.set_pos(start);
  }
  if (context_.aborted()) return std::nullopt;

  if (auto raw = context_.composed_identifier()) {
    return Num{NumExpr::Identifier{Identifier::Unchecked{std::move(*raw)}}, 1};
  }
  if (context_.aborted()) return std::nullopt;

  if (auto word = context_.identifier()) {
    RawIdentifier raw{std::string(*word), {}, start};
    return Num{NumExpr::Identifier{Identifier::Unchecked{std::move(raw)}}, 1};
  }
  if (context_.aborted()) return std::nullopt;

  if (auto number = context_.float_literal()) return Num{NumExpr::Literal{std::move(*number)}, 1};
  context_.set_pos(start);
  return std::nullopt;
}

std::optional<Num> Grammar::aggregation_rest(std::string_view function, std::size_t at) {
  context_.skip_whitespace();
  auto series = context_.composed_identifier();
  if (!series) return std::nullopt;
  context_.skip_whitespace();
  if (!context_.literal("between")) return std::nullopt;
  context_.skip_whitespace();
  auto begin = context_.bound();
  if (!begin) return std::nullopt;
  context_.skip_whitespace();
  if (!context_.literal("and")) return std::nullopt;
  context_.skip_whitespace();
  auto end = context_.bound();
  if (!end) return std::nullopt;
  NumExpr::Aggregation aggregation{
      std::string(function),
      VecExpr(VecExpr::Identifier{Identifier::Unchecked{std::move(*series)}}),
      Window{std::move(*begin), std::move(*end)}, SourceOffset{at}, {}};
  return Num{std::move(aggregation), 1};
}

std::optional<Num> Grammar::call_arguments_and_close(std::string_view name, std::size_t at) {
  const std::size_t open = context_.pos();
  std::vector<NumExpr> args;
  // Where each argument starts and how tall it is, to give the arguments up by position
  // when the call does not close.
  std::vector<std::pair<std::size_t, std::size_t>> spots;
  std::size_t deepest = 0;
  // (_ expression _) ** ",": a separator is consumed only when an argument follows it.
  auto argument = [&]() -> bool {
    const std::size_t save = context_.pos();
    context_.skip_whitespace();
    const std::size_t start = context_.pos();
    auto arg = expression();
    if (!arg) {
      context_.set_pos(save);
      return false;
    }
    context_.skip_whitespace();
    deepest = std::max(deepest, arg->height);
    spots.emplace_back(start, arg->height);
    args.push_back(std::move(arg->node));
    return true;
  };
  if (argument()) {
    while (true) {
      const std::size_t save = context_.pos();
      if (!context_.literal(",")) break;
      if (!argument()) {
        context_.set_pos(save);
        break;
      }
    }
  }
  if (context_.aborted()) return std::nullopt;
  if (!context_.literal(")")) {
    for (std::size_t i = 0; i < args.size(); ++i) give_up(spots[i].first, Num{std::move(args[i]), spots[i].second});
    return std::nullopt;
  }
  const std::size_t height = 1 + deepest;
  if (!context_.check_height(height, open)) return std::nullopt;
  return Num{NumExpr::Call{std::string(name), std::move(args), SourceOffset{at}, {}}, height};
}

std::optional<Cond> Grammar::cond_level(int min_level) {
  auto left = cond_atom();
  if (!left) return std::nullopt;
  struct CondOperator {
    std::string_view text;
    int level;
  };
  static constexpr std::array<CondOperator, 4> kOperators = {{
      {"OR", kOrLevel}, {"or", kOrLevel}, {"AND", kAndLevel}, {"and", kAndLevel}}};
  bool combined = true;
  while (combined) {
    combined = false;
    for (const CondOperator& op : kOperators) {
      if (op.level < min_level) continue;
      const std::size_t save = context_.pos();
      context_.skip_whitespace();
      const std::size_t op_pos = context_.pos();
      if (!context_.literal(op.text)) {
        context_.set_pos(save);
        continue;
      }
      context_.skip_whitespace();
      auto right = cond_level(op.level + 1);
      if (!right) {
        if (context_.aborted()) return std::nullopt;
        context_.set_pos(save);
        continue;
      }
      const std::size_t height = 1 + std::max(left->height, right->height);
      if (!context_.check_height(height, op_pos)) return std::nullopt;
      Box<BoolExpr> l(std::move(left->node));
      Box<BoolExpr> r(std::move(right->node));
      if (op.level == kOrLevel) {
        left.emplace(Cond{BoolExpr::Or{std::move(l), std::move(r)}, height});
      } else {
        left.emplace(Cond{BoolExpr::And{std::move(l), std::move(r)}, height});
      }
      combined = true;
      break;
    }
  }
  return left;
}

// The five comparison alternatives share their first element, the left expression; it
// is parsed once and the operators are tried in order on it. A text that matches one
// alternative matches it here too, and the failures recorded are the same set.
std::optional<Cond> Grammar::comparison() {
  const std::size_t start = context_.pos();
  auto left = expression();
  if (!left) {
    context_.set_pos(start);
    return std::nullopt;
  }
  const std::size_t after_left = context_.pos();
  for (const ComparisonOperator& op : kComparisons) {
    context_.set_pos(after_left);
    context_.skip_whitespace();
    const std::size_t op_pos = context_.pos();
    if (!context_.literal(op.text)) continue;
    context_.skip_whitespace();
    auto right = expression();
    if (!right) {
      if (context_.aborted()) return std::nullopt;
      continue;
    }
    const std::size_t height = 1 + std::max(left->height, right->height);
    if (!context_.check_height(height, op_pos)) return std::nullopt;
    return Cond{make_comparison(op.op, std::move(left->node), std::move(right->node)), height};
  }
  give_up(start, std::move(*left));
  context_.set_pos(start);
  return std::nullopt;
}

std::optional<Cond> Grammar::cond_atom() {
  const std::size_t start = context_.pos();
  if (auto compared = comparison()) return compared;
  if (context_.aborted()) return std::nullopt;

  // ("NOT" / "not") _ operand
  if (context_.literal("NOT") || context_.literal("not")) {
    context_.skip_whitespace();
    ParseContext::Nesting nesting(context_);
    if (!nesting) return std::nullopt;
    if (auto operand = cond_level(kAboveInfixLevel)) {
      const std::size_t height = 1 + operand->height;
      if (!context_.check_height(height, start)) return std::nullopt;
      return Cond{BoolExpr::Not{std::move(operand->node)}, height};
    }
    if (context_.aborted()) return std::nullopt;
    context_.set_pos(start);
  }

  // "(" _ condition _ ")"
  if (context_.literal("(")) {
    context_.skip_whitespace();
    if (auto inner = condition()) {
      context_.skip_whitespace();
      if (context_.literal(")")) return inner;
    }
    if (context_.aborted()) return std::nullopt;
    context_.set_pos(start);
  }

  if (context_.literal("true")) return Cond{BoolExpr::Literal{true}, 1};
  if (context_.literal("false")) return Cond{BoolExpr::Literal{false}, 1};
  context_.set_pos(start);
  return std::nullopt;
}

// (statement ** ";") ";"?
std::optional<Block> Grammar::statements() {
  ParseContext::Nesting nesting(context_);
  if (!nesting) return std::nullopt;
  Block block{{}, 0};
  if (auto first = statement()) {
    block.height = first->height;
    block.node.push_back(std::move(first->node));
    while (true) {
      const std::size_t save = context_.pos();
      if (!context_.literal(";")) break;
      auto next = statement();
      if (!next) {
        context_.set_pos(save);
        break;
      }
      block.height = std::max(block.height, next->height);
      block.node.push_back(std::move(next->node));
    }
  }
  if (context_.aborted()) return std::nullopt;
  const std::size_t save = context_.pos();
  if (!context_.literal(";")) context_.set_pos(save);
  return block;
}

std::optional<WithHeight<Statement>> Grammar::statement() {
  const std::size_t start = context_.pos();

  // _ identifier _ "=" _ expression _
  context_.skip_whitespace();
  if (auto name = context_.identifier()) {
    context_.skip_whitespace();
    if (context_.literal("=")) {
      context_.skip_whitespace();
      if (auto value = expression()) {
        context_.skip_whitespace();
        const std::size_t height = 1 + value->height;
        if (!context_.check_height(height, start)) return std::nullopt;
        return WithHeight<Statement>{Statement::Assign{std::string(*name), std::move(value->node)}, height};
      }
    }
  }
  if (context_.aborted()) return std::nullopt;
  context_.set_pos(start);

  if (auto branch = if_else()) return branch;
  if (context_.aborted()) return std::nullopt;
  context_.set_pos(start);

  // _ "return" _ expression _
  context_.skip_whitespace();
  if (context_.literal("return")) {
    context_.skip_whitespace();
    if (auto value = expression()) {
      context_.skip_whitespace();
      const std::size_t height = 1 + value->height;
      if (!context_.check_height(height, start)) return std::nullopt;
      return WithHeight<Statement>{Statement::Return{std::move(value->node)}, height};
    }
  }
  context_.set_pos(start);
  return std::nullopt;
}

// _ "if" _ condition _ "{" _ statements _ "}" _ "else" _ "{" _ statements _ "}" _
std::optional<WithHeight<Statement>> Grammar::if_else() {
  context_.skip_whitespace();
  const std::size_t keyword = context_.pos();
  if (!context_.literal("if")) return std::nullopt;
  context_.skip_whitespace();
  auto condition_part = condition();
  if (!condition_part) return std::nullopt;
  auto block = [&]() -> std::optional<Block> {
    context_.skip_whitespace();
    if (!context_.literal("{")) return std::nullopt;
    context_.skip_whitespace();
    auto body = statements();
    if (!body) return std::nullopt;
    context_.skip_whitespace();
    if (!context_.literal("}")) return std::nullopt;
    return body;
  };
  auto then_branch = block();
  if (!then_branch) return std::nullopt;
  context_.skip_whitespace();
  if (!context_.literal("else")) return std::nullopt;
  auto else_branch = block();
  if (!else_branch) return std::nullopt;
  context_.skip_whitespace();
  const std::size_t height =
      1 + std::max({condition_part->height, then_branch->height, else_branch->height});
  if (!context_.check_height(height, keyword)) return std::nullopt;
  return WithHeight<Statement>{Statement::IfElse{std::move(condition_part->node),
                                            std::move(then_branch->node),
                                            std::move(else_branch->node)},
                          height};
}

std::optional<CustomFunction> Grammar::custom_function() {
  context_.skip_whitespace();
  if (!context_.literal("function")) return std::nullopt;
  context_.skip_whitespace();
  auto name = context_.identifier();
  if (!name) return std::nullopt;
  context_.skip_whitespace();
  if (!context_.literal("(")) return std::nullopt;

  CustomFunction function;
  function.name = std::string(*name);
  // (_ identifier _) ** ","
  auto parameter = [&]() -> bool {
    const std::size_t save = context_.pos();
    context_.skip_whitespace();
    auto arg = context_.identifier();
    if (!arg) {
      context_.set_pos(save);
      return false;
    }
    context_.skip_whitespace();
    function.args.emplace_back(*arg);
    return true;
  };
  if (parameter()) {
    while (true) {
      const std::size_t save = context_.pos();
      if (!context_.literal(",")) break;
      if (!parameter()) {
        context_.set_pos(save);
        break;
      }
    }
  }
  if (!context_.literal(")")) return std::nullopt;
  context_.skip_whitespace();
  if (!context_.literal("{")) return std::nullopt;
  context_.skip_whitespace();
  auto body = statements();
  if (!body) return std::nullopt;
  context_.skip_whitespace();
  if (!context_.literal("}")) return std::nullopt;
  context_.skip_whitespace();
  function.statements = std::move(body->node);
  function.source = WrittenText{std::string(context_.text())};
  return function;
}

}  // namespace

Result<NumExpr> parse_expression(std::string_view text) {
  Result<NumExpr> tree = ParseContext::run_entry(text, [](ParseContext& context) -> std::optional<NumExpr> {
    Grammar grammar(context);
    context.skip_whitespace();
    auto expr = grammar.expression();
    if (!expr) return std::nullopt;
    context.skip_whitespace();
    return std::move(expr->node);
  });
  if (!tree) return Unexpected(with_writing_slip(std::move(tree).error(), text, EntryKind::Expression));
  return tree;
}

Result<BoolExpr> parse_condition(std::string_view text) {
  Result<BoolExpr> tree = ParseContext::run_entry(text, [](ParseContext& context) -> std::optional<BoolExpr> {
    Grammar grammar(context);
    context.skip_whitespace();
    auto condition = grammar.condition();
    if (!condition) return std::nullopt;
    context.skip_whitespace();
    return std::move(condition->node);
  });
  if (!tree) return Unexpected(with_writing_slip(std::move(tree).error(), text, EntryKind::Condition));
  return tree;
}

Result<CustomFunction> parse_custom_function(std::string_view text) {
  Result<CustomFunction> function = ParseContext::run_entry(text, [](ParseContext& context) {
    Grammar grammar(context);
    return grammar.custom_function();
  });
  if (!function) return Unexpected(with_writing_slip(std::move(function).error(), text, EntryKind::CustomFunction));
  return function;
}

}  // namespace vorelm
