// Trees, errors and limits of the language grammar. Trees are compared through a compact
// prefix rendering: "(+ a b)" for Add, "f(a, b)" for a call, identifiers by their text
// form, numbers by their text, aggregations as "mean[series; begin; end]".
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "case_names.h"
#include "language/composed_identifier.h"
#include "language/debug_text.h"
#include "language/display_tree.h"
#include "language/identifier_text.h"
#include "language/parse_context.h"
#include "language/parser.h"

namespace vorelm {
namespace {

// Overloaded merges several lambdas into one visitor: the using-declaration puts every base's
// operator() into one overload set, so std::visit calls the lambda whose parameter matches the
// active alternative. C++20 aggregate deduction builds it straight from the braced list of
// lambdas.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// Unchecked identifiers render through identifier_text, locals as "local:" plus their name, and
// every field as the fixed marker "<field>". Two different fields therefore render alike.
std::string compact(const Identifier& id) {
  return std::visit(Overloaded{
                        [](const Identifier::Unchecked& u) { return identifier_text(u.raw); },
                        [](const Identifier::Field&) { return std::string("<field>"); },
                        [](const Identifier::Local& l) { return "local:" + l.name; },
                    },
                    id.value);
}

// A window bound renders as "t", "last_update", "t=" plus the exact time's own text, or "t-" plus
// a unit name and count. A delay of two days gives "t-Days(2)".
std::string compact(const BoundExpr& bound) {
  return std::visit(Overloaded{
                        [](const BoundExpr::LastUpdate&) { return std::string("last_update"); },
                        [](const BoundExpr::CurrentTime&) { return std::string("t"); },
                        [](const BoundExpr::DelayedCurrentTime& d) {
                          // The unit comes from alternative_name and the number from count() in
                          // that unit, so the rendering shows the unit the parser stored. That is
                          // why the tree case "t-1/365" is expected as "t-Days(1)".
                          return "t-" + std::string(alternative_name(d.duration)) + "(" +
                                 std::to_string(d.duration.count()) + ")";
                        },
                        [](const BoundExpr::ExactTime& e) { return "t=" + e.time.to_string(); },
                    },
                    bound.value);
}

// Declared ahead because op and this overload call each other while descending the tree.
std::string compact(const NumExpr& e);

// Shared prefix form "(symbol left right)" for arithmetic nodes and, through cmp, for comparisons;
// "a - b" becomes "(- a b)".
std::string op(std::string_view symbol, const NumExpr& l, const NumExpr& r) {
  return "(" + std::string(symbol) + " " + compact(l) + " " + compact(r) + ")";
}

// Literals render with their own to_string, so the number's canonical text decides the output:
// "1e-3" is expected as "0.001" and "1." as "1". Pow uses "^" whichever spelling the source used.
std::string compact(const NumExpr& e) {
  return std::visit(
      Overloaded{
          [](const NumExpr::Literal& n) { return n.value.to_string(); },
          [](const NumExpr::Identifier& n) { return compact(n.identifier); },
          [](const NumExpr::Add& n) { return op("+", *n.left, *n.right); },
          [](const NumExpr::Sub& n) { return op("-", *n.left, *n.right); },
          [](const NumExpr::Mul& n) { return op("*", *n.left, *n.right); },
          [](const NumExpr::Div& n) { return op("/", *n.left, *n.right); },
          [](const NumExpr::Pow& n) { return op("^", *n.base, *n.exponent); },
          [](const NumExpr::Call& n) {
            std::string out = n.name + "(";
            // The separator is empty before the first argument, so "f()" renders bare and "f(1,
            // 2)" gets one ", ".
            for (std::size_t i = 0; i < n.args.size(); ++i) out += (i ? ", " : "") + compact(n.args[i]);
            return out + ")";
          },
          [](const NumExpr::Aggregation& n) {
            // The renderer assumes an aggregation's series is a plain identifier; std::get throws
            // std::bad_variant_access otherwise, which the test framework reports as a failure
            // rather than a tree.
            const auto& series = std::get<VecExpr::Identifier>(n.series->value);
            // Rendered as function[series; begin; end], so "mean of @p.x between t and t" becomes
            // "mean[p.x; t; t]".
            return n.function + "[" + compact(series.identifier) + "; " + compact(n.window.begin) + "; " +
                   compact(n.window.end) + "]";
          },
      },
      e.value);
}

// Comparisons hold their NumExpr operands by value, hence no dereference in cmp. AND, OR and NOT
// hold pointers to BoolExpr. Logical operators always render in upper case, so "and" and "AND"
// give the same tree.
std::string compact(const BoolExpr& e) {
  auto cmp = [](std::string_view symbol, const NumExpr& l, const NumExpr& r) { return op(symbol, l, r); };
  // Unlike op, this lambda's operands are BoolExpr, so the recursive compact call here picks the
  // BoolExpr overload.
  auto logic = [](std::string_view symbol, const BoolExpr& l, const BoolExpr& r) {
    return "(" + std::string(symbol) + " " + compact(l) + " " + compact(r) + ")";
  };
  return std::visit(Overloaded{
                        [&](const BoolExpr::Eq& n) { return cmp("=", n.left, n.right); },
                        [&](const BoolExpr::Ne& n) { return cmp("!=", n.left, n.right); },
                        [&](const BoolExpr::Lt& n) { return cmp("<", n.left, n.right); },
                        [&](const BoolExpr::Le& n) { return cmp("<=", n.left, n.right); },
                        [&](const BoolExpr::Gt& n) { return cmp(">", n.left, n.right); },
                        [&](const BoolExpr::Ge& n) { return cmp(">=", n.left, n.right); },
                        [&](const BoolExpr::And& n) { return logic("AND", *n.left, *n.right); },
                        [&](const BoolExpr::Or& n) { return logic("OR", *n.left, *n.right); },
                        [&](const BoolExpr::Not& n) { return "(NOT " + compact(*n.operand) + ")"; },
                        [&](const BoolExpr::Literal& n) { return std::string(n.value ? "true" : "false"); },
                    },
                    e.value);
}

// Declared ahead because if/else branches are statement blocks rendered by this overload.
std::string compact(const std::vector<Statement>& block);

// Assignments render as "name := value" and returns as "return value". An if/else always prints
// both braces, so an empty else shows as "else {}".
std::string compact(const Statement& s) {
  return std::visit(Overloaded{
                        [](const Statement::Assign& n) { return n.name + " := " + compact(n.value); },
                        [](const Statement::IfElse& n) {
                          return "if " + compact(n.condition) + " {" + compact(n.then_branch) + "} else {" +
                                 compact(n.else_branch) + "}";
                        },
                        [](const Statement::Return& n) { return "return " + compact(n.value); },
                    },
                    s.value);
}

std::string compact(const std::vector<Statement>& block) {
  std::string out;
  // Statements are joined by "; " and an empty block renders as nothing. The case "function f() {
  // ; }" expected as "f() {}" shows empty statements leave no node.
  for (std::size_t i = 0; i < block.size(); ++i) out += (i ? "; " : "") + compact(block[i]);
  return out;
}

std::string compact(const CustomFunction& f) {
  // The "function" keyword is not rendered; only the name, the comma-separated parameter names and
  // the braced body appear.
  std::string out = f.name + "(";
  for (std::size_t i = 0; i < f.args.size(); ++i) out += (i ? ", " : "") + f.args[i];
  return out + ") {" + compact(f.statements) + "}";
}

// Height of a tree, one level per NumExpr, BoolExpr and Statement node.
std::size_t height(const NumExpr& e);
// Declared with the NumExpr overload above so each definition can call the other.
std::size_t height(const BoolExpr& e);

// Calls and Pow get their own lambdas because their children are not named left/right. Literals,
// identifiers and aggregations count as one level, so an aggregation's bounds add no depth. For
// example, "1 + 2 * x" is Add over Mul over leaves, height 3.
std::size_t height(const NumExpr& e) {
  return std::visit(Overloaded{
                        [](const NumExpr::Call& n) {
                          std::size_t deepest = 0;
                          for (const NumExpr& a : n.args) deepest = std::max(deepest, height(a));
                          // A call without arguments is height 1; otherwise it is one above its
                          // deepest argument. Width adds nothing, which the "wide_call" depth case
                          // relies on.
                          return 1 + deepest;
                        },
                        [](const NumExpr::Pow& n) { return 1 + std::max(height(*n.base), height(*n.exponent)); },
                        [](const auto& n) -> std::size_t {
                          // The requires-expression is checked at compile time for each remaining
                          // alternative. Any alternative with a left member is treated as binary
                          // and must also have a right pointer; the rest are leaves.
                          if constexpr (requires { n.left; }) {
                            return 1 + std::max(height(*n.left), height(*n.right));
                          } else {
                            return 1;
                          }
                        },
                    },
                    e.value);
}

// A comparison, matched by the generic lambda, is one level above its deeper NumExpr operand, so
// "x = 1" has height 2. AND, OR and NOT each add one level, and a boolean literal is 1.
std::size_t height(const BoolExpr& e) {
  return std::visit(Overloaded{
                        [](const BoolExpr::And& n) { return 1 + std::max(height(*n.left), height(*n.right)); },
                        [](const BoolExpr::Or& n) { return 1 + std::max(height(*n.left), height(*n.right)); },
                        [](const BoolExpr::Not& n) { return 1 + height(*n.operand); },
                        [](const BoolExpr::Literal&) -> std::size_t { return 1; },
                        [](const auto& n) -> std::size_t { return 1 + std::max(height(n.left), height(n.right)); },
                    },
                    e.value);
}

// Declared ahead because the Identifier overload below is used from within the NumExpr walk.
void collect_identifiers(const NumExpr& e, std::vector<RawIdentifier>& out);

void collect_identifiers(const Identifier& id, std::vector<RawIdentifier>& out) {
  // Only the unchecked alternative carries a RawIdentifier; fields and locals add nothing to the
  // list.
  if (const auto* u = std::get_if<Identifier::Unchecked>(&id.value)) out.push_back(u->raw);
}

// Appends identifiers in left-to-right source order. Literals add nothing. An aggregation
// contributes only its series, because the BoundExpr alternatives rendered above hold no
// identifier. The generic lambda covers the remaining binary nodes through left and right.
void collect_identifiers(const NumExpr& e, std::vector<RawIdentifier>& out) {
  std::visit(Overloaded{
                 [&](const NumExpr::Literal&) {},
                 [&](const NumExpr::Identifier& n) { collect_identifiers(n.identifier, out); },
                 [&](const NumExpr::Pow& n) {
                   collect_identifiers(*n.base, out);
                   collect_identifiers(*n.exponent, out);
                 },
                 [&](const NumExpr::Call& n) {
                   for (const NumExpr& a : n.args) collect_identifiers(a, out);
                 },
                 [&](const NumExpr::Aggregation& n) {
                   collect_identifiers(std::get<VecExpr::Identifier>(n.series->value).identifier, out);
                 },
                 [&](const auto& n) {
                   collect_identifiers(*n.left, out);
                   collect_identifiers(*n.right, out);
                 },
             },
             e.value);
}

// A count of zero yields an empty string, which the depth tables use at their edges. Reserving
// first keeps the 100000-copy hostile inputs to one allocation.
std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// "0x" plus twenty "aB" is 42 characters, a hex-looking word that starts with a digit. The cases
// check that it parses as an identifier part, while its first 41 characters fail at column 2,
// right after the "0".
const std::string kAddress = "0x" + repeat("aB", 20);

// ---- trees ----------------------------------------------------------------------------------

struct TreeCase {
  // Input handed to the parser entry point.
  std::string text;
  // Expected compact rendering of the parsed tree.
  std::string tree;
};

// Every suite below is instantiated under the prefix Grammar and named by ReadableCaseName().
class ExpressionTrees : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ExpressionTrees, ParsesToTree) {
  auto parsed = parse_expression(GetParam().text);
  // ASSERT stops the test before a failed result is dereferenced, and the streamed full_text shows
  // why parsing failed.
  ASSERT_TRUE(parsed) << parsed.error().full_text();
  EXPECT_EQ(compact(*parsed), GetParam().tree);
}

// "**" and "^" are both right-associative power above "*" and "/", which are above "+" and "-". So
// "a ** b * c - d" groups the power first, then the product, giving (- (* (^ a b) c) d). A sign is
// part of a number only, so "-2 ** 2" is (^ -2 2).
INSTANTIATE_TEST_SUITE_P(
    Grammar, ExpressionTrees,
    ::testing::Values(
        // precedence and associativity
        TreeCase{"1 + 2 * current_time", "(+ 1 (* 2 current_time))"},
        TreeCase{"a - b - c", "(- (- a b) c)"}, TreeCase{"a / b * c", "(* (/ a b) c)"},
        TreeCase{"a ** b ** c", "(^ a (^ b c))"}, TreeCase{"a ^ b ^ c", "(^ a (^ b c))"},
        TreeCase{"a + b * c ** d", "(+ a (* b (^ c d)))"}, TreeCase{"a ** b * c - d", "(- (* (^ a b) c) d)"},
        TreeCase{"2 ** 3", "(^ 2 3)"}, TreeCase{"2**3", "(^ 2 3)"}, TreeCase{"(2 ** 3) ** 2", "(^ (^ 2 3) 2)"},
        TreeCase{"a - (b - c)", "(- a (- b c))"}, TreeCase{"((((x))))", "x"},
        // signs belong to literals only
        TreeCase{"-2 ** 2", "(^ -2 2)"}, TreeCase{"2*-3", "(* 2 -3)"}, TreeCase{"2 - -3", "(- 2 -3)"},
        TreeCase{"1-2", "(- 1 2)"}, TreeCase{"1+2", "(+ 1 2)"},
        // literals
        TreeCase{"\t1\n", "1"}, TreeCase{"-3", "-3"}, TreeCase{"+3", "3"}, TreeCase{"3.25", "3.25"},
        TreeCase{"1.50", "1.50"}, TreeCase{"1e-3", "0.001"}, TreeCase{"1e+3", "1000"}, TreeCase{"1e3", "1000"},
        TreeCase{"2.5E-2", "0.025"}, TreeCase{"1.", "1"}, TreeCase{"0", "0"},
        // a mantissa with more digits than an int64 holds is still a decimal literal
        TreeCase{"12345678901234567890123", "12345678901234567890123"},
        TreeCase{"-79228162514264337593543950335", "-79228162514264337593543950335"},
        // calls
        TreeCase{"f()", "f()"}, TreeCase{"f (1, 2)", "f(1, 2)"}, TreeCase{"max(a, b, c)", "max(a, b, c)"},
        TreeCase{"f( 1 , g( x ) )", "f(1, g(x))"},
        // identifiers: plain words, composed with and without "@", metric options
        TreeCase{"pool.price", "pool.price"}, TreeCase{"@pool.price", "pool.price"},
        TreeCase{"a.b.c", "a.b.c"}, TreeCase{"@p.x:{\"a\"} + 1", "(+ p.x:{\"a\"} 1)"},
        TreeCase{"@p.m:{WETH, fee=\"3000\"}", "p.m:{\"WETH\", fee=\"3000\"}"},
        TreeCase{"@p.m:{ WETH , fee = \"3000\" }", "p.m:{\"WETH\", fee=\"3000\"}"},
        TreeCase{"@p.m:{}", "p.m"}, TreeCase{"p.m:{ }", "p.m"},
        TreeCase{"p.m:{\"\", \"two\nlines\", \"é\"}", "p.m:{\"\", \"two\nlines\", \"é\"}"},
        TreeCase{kAddress + ".m", kAddress + ".m"}, TreeCase{"agent." + kAddress + ".m", "agent." + kAddress + ".m"},
        // no keyword is reserved
        TreeCase{"and + or * of", "(+ and (* or of))"}, TreeCase{"between - t", "(- between t)"},
        TreeCase{"NOT", "NOT"},
        // aggregations and bounds
        TreeCase{"mean of @p.x between t and t", "mean[p.x; t; t]"},
        TreeCase{"mean of @p.x between t=t-days(2) and t", "mean[p.x; t-Days(2); t]"},
        TreeCase{"mean of p.x between t=t- days(1) and last_update", "mean[p.x; t-Days(1); last_update]"},
        TreeCase{"mean of @p.x between t=t-1/365 and t=1.5", "mean[p.x; t-Days(1); t=1.5]"},
        TreeCase{"sum of @p.x between t=t-weeks(0) and t=t-minutes( 5 )", "sum[p.x; t-Weeks(0); t-Minutes(5)]"},
        TreeCase{"max of @p.x between t=t-hours(3) and t= -2", "max[p.x; t-Hours(3); t=-2]"},
        TreeCase{"mean of @p.x:{a} between t and t * 2", "(* mean[p.x:{\"a\"}; t; t] 2)"},
        TreeCase{"mean\nof@p.x\nbetween\tt\nand\nt", "mean[p.x; t; t]"}),
    ReadableCaseName());

class ConditionTrees : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ConditionTrees, ParsesToTree) {
  // Same check as the expression suite, but through the condition entry point and the BoolExpr
  // renderer.
  auto parsed = parse_condition(GetParam().text);
  ASSERT_TRUE(parsed) << parsed.error().full_text();
  EXPECT_EQ(compact(*parsed), GetParam().tree);
}

// OR binds loosest, then AND, then NOT, with comparisons tightest. "and"/"AND" and "or"/"OR" are
// both accepted. Keywords match as prefixes without a word boundary, so "x = 1 order = 2" reads
// "or" followed by the identifier "der". A comparison is tried before NOT, which is why "notx = 1"
// is a plain comparison.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ConditionTrees,
    ::testing::Values(
        TreeCase{"x = 1 OR y = 2 AND z = 3", "(OR (= x 1) (AND (= y 2) (= z 3)))"},
        TreeCase{"x = 1 and y = 2 or z = 3", "(OR (AND (= x 1) (= y 2)) (= z 3))"},
        TreeCase{"a = 1 or b = 2 or c = 3", "(OR (OR (= a 1) (= b 2)) (= c 3))"},
        TreeCase{"a = 1 AND b = 2 and c = 3", "(AND (AND (= a 1) (= b 2)) (= c 3))"},
        TreeCase{"NOT x = 1 AND y = 2", "(AND (NOT (= x 1)) (= y 2))"},
        TreeCase{"NOT NOT x = 1", "(NOT (NOT (= x 1)))"}, TreeCase{"notx = 1", "(= notx 1)"},
        TreeCase{"not x = 1", "(NOT (= x 1))"},
        // comparisons come first, so these are an identifier NOT and a call not
        TreeCase{"NOT = 1", "(= NOT 1)"}, TreeCase{"not(x) = 1", "(= not(x) 1)"},
        TreeCase{"not(x = 1)", "(NOT (= x 1))"}, TreeCase{"NOT (x = 1) OR true", "(OR (NOT (= x 1)) true)"},
        // keywords are prefixes
        TreeCase{"x = 1 order = 2", "(OR (= x 1) (= der 2))"}, TreeCase{"x = 1 andy = 2", "(AND (= x 1) (= y 2))"},
        // every comparison, including the ones found after earlier alternatives failed
        TreeCase{"1 = 2", "(= 1 2)"}, TreeCase{"1 < 2", "(< 1 2)"}, TreeCase{"1 <= 2", "(<= 1 2)"},
        TreeCase{"1 > 2", "(> 1 2)"}, TreeCase{"1 >= 2", "(>= 1 2)"}, TreeCase{"a+b>=c*d", "(>= (+ a b) (* c d))"},
        TreeCase{"TRUE = 1", "(= TRUE 1)"}, TreeCase{"true", "true"}, TreeCase{"false", "false"},
        TreeCase{"(true)", "true"}, TreeCase{"true AND false or true", "(OR (AND true false) true)"},
        TreeCase{"((a >= 1))", "(>= a 1)"}, TreeCase{"((a + b) * c <= (d))", "(<= (* (+ a b) c) d)"},
        TreeCase{"(((a) >= 1) AND ((b) < (2)))", "(AND (>= a 1) (< b 2))"},
        TreeCase{"(x = 1 OR y = 2) AND z = 3", "(AND (OR (= x 1) (= y 2)) (= z 3))"},
        // the window's "and" belongs to the aggregation
        TreeCase{"mean of @p.x between t and t > 1 and x = 1", "(AND (> mean[p.x; t; t] 1) (= x 1))"},
        TreeCase{" \n x\n=\t1 \n", "(= x 1)"}),
    ReadableCaseName());

class FunctionTrees : public ::testing::TestWithParam<TreeCase> {};

TEST_P(FunctionTrees, ParsesToTree) {
  // Function texts go through parse_custom_function and render without the "function" keyword.
  auto parsed = parse_custom_function(GetParam().text);
  ASSERT_TRUE(parsed) << parsed.error().full_text();
  EXPECT_EQ(compact(*parsed), GetParam().tree);
}

// "name = expr" becomes an assignment, statements are separated by ";", and a trailing or lone ";"
// leaves nothing. Keywords match as prefixes, so "functionf", "returnx" and "ifx" parse, while
// "return = 1" and "iffy = 2" are assignments to variables with those names.
INSTANTIATE_TEST_SUITE_P(
    Grammar, FunctionTrees,
    ::testing::Values(
        TreeCase{"function double(x) { return x * 2 }", "double(x) {return (* x 2)}"},
        TreeCase{"function f(a, b) { s = a + b; if s > 10 { r = 10 } else { r = s }; return r }",
                 "f(a, b) {s := (+ a b); if (> s 10) {r := 10} else {r := s}; return r}"},
        TreeCase{"function f() { return 1 }", "f() {return 1}"}, TreeCase{"function f() {}", "f() {}"},
        TreeCase{"function f() { ; }", "f() {}"}, TreeCase{"function f(x) { return x; }", "f(x) {return x}"},
        TreeCase{"  function\nf ( a ,b ){x=1;return x}\n ", "f(a, b) {x := 1; return x}"},
        TreeCase{"functionf(x){returnx}", "f(x) {return x}"},
        TreeCase{"function f(x) { ifx > 1 {return 1} else {return 2} }",
                 "f(x) {if (> x 1) {return 1} else {return 2}}"},
        TreeCase{"function f() { return = 1; iffy = 2 }", "f() {return := 1; iffy := 2}"},
        TreeCase{"function f(x) { if x > 1 {} else {} }", "f(x) {if (> x 1) {} else {}}"},
        TreeCase{"function f(x) { if x > 1 { if x > 2 { return 2 } else { return 1 } } else { return 0 }; return 9 }",
                 "f(x) {if (> x 1) {if (> x 2) {return 2} else {return 1}} else {return 0}; return 9}"}),
    ReadableCaseName());

// Positions count bytes from the start of the text to the first character of the name
// (after any "@"). The identifier checked is the tree itself or the right operand of "+".
TEST(RawIdentifierPositions, CountBytesToTheName) {
  struct Case {
    std::string text;
    std::size_t position;
  };
  for (const Case& c : std::vector<Case>{
           {"x", 0}, {"  x", 2}, {"@p.x", 1}, {"1 + @p.x", 5}, {"p.m:{\"é\"} + y", 13}, {"f(1) + \ty.z", 8}}) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_expression(c.text);
    ASSERT_TRUE(parsed) << parsed.error().full_text();
    const NumExpr* node = &*parsed;
    // Only when the root is an Add is the right operand inspected; otherwise the root itself must
    // be the identifier.
    if (const auto* add = std::get_if<NumExpr::Add>(&node->value)) node = &*add->right;
    // Nested std::get throws if the node is not an unchecked identifier, which turns a wrong tree
    // shape into a failure.
    const auto& raw = std::get<Identifier::Unchecked>(std::get<NumExpr::Identifier>(node->value).identifier.value).raw;
    EXPECT_EQ(raw.position, c.position);
  }
}

TEST(RawIdentifierOptions, KeepKindAndSourceOrder) {
  // An unquoted positional value, a quoted named value and a second positional; the parser must
  // keep them in this source order.
  auto parsed = parse_expression("@p.m:{WETH, fee=\"3000\", b}");
  ASSERT_TRUE(parsed);
  const auto& raw = std::get<Identifier::Unchecked>(std::get<NumExpr::Identifier>(parsed->value).identifier.value).raw;
  EXPECT_EQ(raw.name, "p.m");
  ASSERT_EQ(raw.options.size(), 3u);
  EXPECT_EQ(raw.options[0].first, OptionName(OptionName::Positional{}));
  // The unquoted WETH is stored with the same text a quoted value would have.
  EXPECT_EQ(raw.options[0].second.text(), "WETH");
  EXPECT_EQ(raw.options[1].first, OptionName(OptionName::Named{"fee"}));
  EXPECT_EQ(raw.options[1].second.text(), "3000");
  EXPECT_EQ(raw.options[2].second.text(), "b");

  auto plain = parse_expression("f()");
  ASSERT_TRUE(plain);
  // A call written with empty parentheses stores an empty argument list.
  EXPECT_TRUE(std::get<NumExpr::Call>(plain->value).args.empty());
}

// ---- parse errors -----------------------------------------------------------------------------

enum class Entry { kExpression, kCondition, kFunction, kComposed };

// Runs one of the four entry points and returns only its error, discarding any tree; std::nullopt
// means the text parsed.
std::optional<Error> error_of(Entry entry, std::string_view text) {
  switch (entry) {
    case Entry::kExpression:
      if (auto r = parse_expression(text); !r) return r.error();
      return std::nullopt;
    case Entry::kCondition:
      if (auto r = parse_condition(text); !r) return r.error();
      return std::nullopt;
    case Entry::kFunction:
      if (auto r = parse_custom_function(text); !r) return r.error();
      return std::nullopt;
    case Entry::kComposed:
      if (auto r = parse_composed_identifier(text); !r) return r.error();
      return std::nullopt;
  }
  // Reached only for a value outside the four enumerators; it keeps every path returning.
  return std::nullopt;
}

struct ErrorCase {
  // Entry point that receives the text.
  Entry entry;
  std::string text;
  // Exact full_text the failure must produce.
  std::string message;
};

class ParseErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrors, ReportFurthestFailure) {
  // The test fails if the text unexpectedly parses, reporting that text.
  auto error = error_of(GetParam().entry, GetParam().text);
  ASSERT_TRUE(error) << "parsed: " << GetParam().text;
  EXPECT_EQ(error->full_text(), GetParam().message);
}

// One-letter aliases keep the long error table below readable.
constexpr Entry E = Entry::kExpression;
constexpr Entry C = Entry::kCondition;
constexpr Entry F = Entry::kFunction;
constexpr Entry I = Entry::kComposed;

// Positions are 1-based "line:column", and an error at end of input points one column past the
// last character ("1 +" fails at 1:4). Only a line feed starts a line, so "a\r\nb" fails at 1:2.
// In "@p.m:{\"é\"} +" the 13 bytes make 12 columns because é is one column, so the end is 1:13.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ParseErrors,
    ::testing::Values(
        ErrorCase{E, "", "error at 1:1: expected one of \"(\", composed identifier, expression, float, identifier"},
        ErrorCase{E, "   ", "error at 1:4: expected one of \"(\", composed identifier, expression, float, identifier"},
        ErrorCase{E, "1 2", "error at 1:3: expected one of \"*\", \"**\", \"+\", \"-\", \"/\", \"^\", EOF"},
        ErrorCase{E, "1 +", "error at 1:4: expected one of \"(\", composed identifier, float, identifier"},
        ErrorCase{E, "2 * * 3", "error at 1:5: expected one of \"(\", composed identifier, float, identifier"},
        ErrorCase{E, "@x + 1", "error at 1:2: expected composed identifier"},
        ErrorCase{E, "@a.b:{x=3}", "error at 1:8: expected one of end of option '}', option separator ','"},
        ErrorCase{E, "@p.m:{fee=3000}", "error at 1:10: expected one of end of option '}', option separator ','"},
        ErrorCase{E, "@p.m:{a,}", "error at 1:9: expected metric option"},
        ErrorCase{E, "@p.m:{\"open}", "error at 1:7: expected one of end of option '}', metric option"},
        ErrorCase{E, "a.b)",
                  "error at 1:4: expected one of \"*\", \"**\", \"+\", \"-\", \"/\", \":{\", \"^\", EOF, metric options"},
        ErrorCase{E, "a\r\nb", "error at 1:2: expected one of \"(\", \"*\", \"**\", \"+\", \"-\", \"/\", \"^\", \"of\", EOF"},
        ErrorCase{E, "007", "error at 1:2: expected one of \"*\", \"**\", \"+\", \"-\", \"/\", \"^\", EOF"},
        ErrorCase{E, ".5", "error at 1:1: expected one of \"(\", composed identifier, expression, float, identifier"},
        ErrorCase{E, "- 3", "error at 1:1: expected one of \"(\", composed identifier, expression, float, identifier"},
        ErrorCase{E, "-x", "error at 1:1: expected one of \"(\", composed identifier, expression, float, identifier"},
        ErrorCase{E, "f(1,)", "error at 1:5: expected one of \"(\", composed identifier, expression, float, identifier"},
        ErrorCase{E, "f( )", "error at 1:4: expected one of \"(\", composed identifier, expression, float, identifier"},
        ErrorCase{E, "f(1)(2)", "error at 1:5: expected one of \"*\", \"**\", \"+\", \"-\", \"/\", \"^\", EOF"},
        ErrorCase{E, "mean of x between t and t", "error at 1:9: expected composed identifier"},
        ErrorCase{E, "mean of @p.x between t=t-weeks (1) and t",
                  "error at 1:26: expected one of \"days(\", \"hours(\", \"minutes(\", \"weeks(\""},
        ErrorCase{E, "mean of @p.x between t = t-1/365 and t", "error at 1:24: expected \"and\""},
        ErrorCase{E, kAddress.substr(0, 41) + ".m",
                  "error at 1:2: expected one of \"*\", \"**\", \"+\", \"-\", \"/\", \"^\", EOF"},
        ErrorCase{E, "1e", "error at 1:2: expected one of \"*\", \"**\", \"+\", \"-\", \"/\", \"^\", EOF"},
        // line and column: a line feed starts a new line; a two-byte character is one column
        ErrorCase{E, "1\n+ @x", "error at 2:4: expected composed identifier"},
        ErrorCase{E, "@p.m:{\"é\"} +", "error at 1:13: expected one of \"(\", composed identifier, float, identifier"},
        ErrorCase{C, "x", "error at 1:2: expected one of \"(\", \"*\", \"**\", \"+\", \"-\", \"/\", \"<\", \"<=\", \"=\", "
                          "\">\", \">=\", \"^\", \"of\""},
        ErrorCase{C, "TRUE", "error at 1:5: expected one of \"(\", \"*\", \"**\", \"+\", \"-\", \"/\", \"<\", \"<=\", "
                             "\"=\", \">\", \">=\", \"^\", \"of\""},
        ErrorCase{C, "x = 1 Or y = 2", "error at 1:7: expected one of \"*\", \"**\", \"+\", \"-\", \"/\", \"AND\", "
                                       "\"OR\", \"^\", \"and\", \"or\", EOF"},
        ErrorCase{C, "x != 1", "error at 1:3: expected one of \"(\", \"*\", \"**\", \"+\", \"-\", \"/\", \"<\", \"<=\", "
                               "\"=\", \">\", \">=\", \"^\", \"of\""},
        ErrorCase{C, "a = b = c", "error at 1:7: expected one of \"(\", \"*\", \"**\", \"+\", \"-\", \"/\", \"AND\", "
                                  "\"OR\", \"^\", \"and\", \"of\", \"or\", EOF"},
        ErrorCase{F, "function h(x) { return x } extra", "error at 1:28: expected EOF"},
        ErrorCase{F, "function k(x) { if x > 1 { return 1 } }", "error at 1:39: expected \"else\""},
        ErrorCase{F, "function f(x,) { return x }", "error at 1:14: expected identifier"},
        ErrorCase{F, "function f() {\n  x = 1\n  return x\n}",
                  "error at 3:3: expected one of \"*\", \"**\", \"+\", \"-\", \"/\", \";\", \"^\", \"}\""},
        ErrorCase{F, "function f() { return 1 }\r\n", "error at 1:26: expected EOF"},
        ErrorCase{F, "", "error at 1:1: expected \"function\""},
        ErrorCase{I, "pool.price ", "error at 1:11: expected one of \":{\", EOF, metric options"},
        ErrorCase{I, "pool.", "error at 1:5: expected one of \":{\", EOF, metric options"},
        ErrorCase{I, "", "error at 1:1: expected composed identifier"},
        ErrorCase{I, "@", "error at 1:2: expected composed identifier"},
        ErrorCase{I, " a", "error at 1:1: expected composed identifier"}),
    ReadableCaseName());

// A number that matches but cannot be converted is an ordinary error naming the literal,
// with the conversion's reason as its cause.
TEST(NumberConversion, FailsWithTheLiteralAndTheReason) {
  struct Case {
    Entry entry;
    std::string text;
    std::string message;
  };
  // Each text matches the number grammar but cannot be converted. "79228162514264337593543950336"
  // is one more than the largest magnitude the tree cases accept, and the day count is one past
  // the 9223372036854775807 accepted at the end of this test.
  for (const Case& c : std::vector<Case>{
           {E, "1e100", "while parsing float number '1e100'"},
           {E, "2 * 1e-30", "while parsing float number '1e-30'"},
           {E, "79228162514264337593543950336", "while parsing float number '79228162514264337593543950336'"},
           {C, "x = 1e99999999999999999999", "while parsing float number '1e99999999999999999999'"},
           {E, "mean of @p.x between t=1e40 and t", "while parsing float number '1e40'"},
           {E, "mean of @p.x between t=t-days(9223372036854775808) and t",
            "while parsing integer number '9223372036854775808'"},
       }) {
    SCOPED_TRACE(c.text);
    auto error = error_of(c.entry, c.text);
    ASSERT_TRUE(error);
    // message() is compared rather than full_text(), so the exact wording of the cause does not
    // matter.
    EXPECT_EQ(error->message(), c.message);
    ASSERT_EQ(error->causes().size(), 1u);
    // Exactly one cause, which must be non-empty; its wording comes from the conversion and is not
    // fixed here.
    EXPECT_FALSE(error->causes()[0].empty());
  }
  // The largest accepted day count, kept in Days without conversion to another unit.
  auto largest = parse_expression("mean of @p.x between t=t-days(9223372036854775807) and t");
  ASSERT_TRUE(largest) << largest.error().full_text();
  EXPECT_EQ(compact(*largest), "mean[p.x; t-Days(9223372036854775807); t]");
}

// ---- the stand-alone composed-identifier parser ------------------------------------------------

TEST(ComposedIdentifierParser, SplitsPartsAndOptions) {
  struct Case {
    std::string text;
    // The expected value lists dotted parts, then positional option values, then named (name,
    // value) pairs, as the braced initialisers below show.
    ComposedIdentifier expected;
  };
  for (const Case& c : std::vector<Case>{
           {"current_time", {{"current_time"}, {}, {}}},
           {"pool.price", {{"pool", "price"}, {}, {}}},
           {"@pool.price", {{"pool", "price"}, {}, {}}},
           {"agent.protocol.field:{\"x\"}", {{"agent", "protocol", "field"}, {"x"}, {}}},
           {"p.m:{WETH, fee=\"3000\", b, c = d}", {{"p", "m"}, {"WETH", "b"}, {{"fee", "3000"}, {"c", "d"}}}},
           {"p:{}", {{"p"}, {}, {}}},
           {kAddress + ".m", {{kAddress, "m"}, {}, {}}},
       }) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_composed_identifier(c.text);
    ASSERT_TRUE(parsed) << parsed.error().full_text();
    EXPECT_EQ(*parsed, c.expected);
  }
}

// ---- nesting limit ------------------------------------------------------------------------------

struct DepthCase {
  // Test name used by the instantiation's name generator, so names must be unique and use only
  // letters, digits and underscores.
  std::string name;
  Entry entry;
  std::string text;
  // Whether the text must parse within the limit or fail with the nesting error.
  bool parses;
};

std::vector<DepthCase> depth_cases() {
  // The limit messages below fix kMaxTreeDepth at 200.
  const std::size_t n = kMaxTreeDepth;
  std::vector<DepthCase> cases;
  // Left-associative chains are built in a loop, yet make trees as deep as they are long.
  cases.push_back({"sum_at_limit", E, "1" + repeat(" + 1", n - 1), true});
  cases.push_back({"sum_over_limit", E, "1" + repeat(" + 1", n), false});
  // n - 2 ANDs over a comparison over its leaf give n levels.
  cases.push_back({"and_at_limit", C, "x = 1" + repeat(" AND x = 1", n - 2), true});
  cases.push_back({"and_over_limit", C, "x = 1" + repeat(" AND x = 1", n - 1), false});
  // n powers over a leaf give n + 1 levels.
  cases.push_back({"power_over_limit", E, "2" + repeat(" ^ 2", n), false});
  // n calls over a leaf give n + 1 levels.
  cases.push_back({"calls_over_limit", E, repeat("f(", n) + "1" + repeat(")", n), false});
  // n NOTs over a comparison and its leaf give n + 2 levels.
  cases.push_back({"not_over_limit", C, repeat("NOT ", n) + "x = 1", false});
  // Parentheses leave no node in the tree, yet n - 1 of them pass and n fail, so the limit also
  // counts parenthesis levels.
  cases.push_back({"parens_near_limit", E, repeat("(", n - 1) + "1" + repeat(")", n - 1), true});
  cases.push_back({"parens_over_limit", E, repeat("(", n) + "1" + repeat(")", n), false});
  // The condition allows three fewer parentheses than an expression, matching the n - 3 accepted
  // in the stack test below.
  cases.push_back({"condition_parens_near_limit", C, repeat("(", n - 3) + "x = 1" + repeat(")", n - 3), true});
  cases.push_back({"condition_parens_over_limit", C, repeat("(", n) + "x = 1" + repeat(")", n), false});
  cases.push_back({"if_over_limit", F,
                   "function f(x) {" + repeat("if x > 1 {", n) + "return 1" + repeat("} else {}", n) + "}", false});
  // Hostile inputs end with the limit error, not with an exhausted stack.
  cases.push_back({"huge_parens", E, repeat("(", 100000) + "1" + repeat(")", 100000), false});
  // Even unbalanced input must stop with the nesting error rather than an end-of-input complaint.
  cases.push_back({"huge_open_parens", C, repeat("(", 100000), false});
  cases.push_back({"huge_not", C, repeat("NOT ", 100000) + "x = 1", false});
  // Unspaced "not" repeated forms one long word, yet the test still requires the nesting error.
  cases.push_back({"huge_not_unspaced", C, repeat("not", 100000), false});
  cases.push_back({"huge_power", E, "2" + repeat("^2", 100000), false});
  cases.push_back({"huge_difference", E, "1" + repeat("-1", 100000), false});
  cases.push_back({"huge_calls", E, repeat("f(", 100000), false});
  cases.push_back({"huge_if", F, "function f() {" + repeat("if true {", 100000), false});
  // Width is not depth.
  cases.push_back({"wide_call", E, "f(" + repeat("1, ", 20000) + "1)", true});
  return cases;
}

class NestingLimit : public ::testing::TestWithParam<DepthCase> {};

TEST_P(NestingLimit, BoundsTreeDepth) {
  const DepthCase& c = GetParam();
  std::optional<Error> error;
  std::size_t depth = 0;
  // For expressions and conditions an accepted tree's height is also measured; functions are only
  // checked for an error.
  if (c.entry == Entry::kExpression) {
    auto r = parse_expression(c.text);
    if (r) depth = height(*r); else error = r.error();
  } else if (c.entry == Entry::kCondition) {
    auto r = parse_condition(c.text);
    if (r) depth = height(*r); else error = r.error();
  } else {
    error = error_of(c.entry, c.text);
  }
  if (c.parses) {
    ASSERT_FALSE(error) << error->full_text();
    EXPECT_LE(depth, kMaxTreeDepth);
  } else {
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message().starts_with("error at 1:")) << error->message();
    EXPECT_TRUE(error->message().ends_with(": nesting exceeds the limit of 200 levels")) << error->message();
  }
}

// Names come from DepthCase::name instead of ReadableCaseName.
INSTANTIATE_TEST_SUITE_P(Grammar, NestingLimit, ::testing::ValuesIn(depth_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(NestingLimitLocation, PointsAtTheOperatorThatCrossesIt) {
  // The 200th "+" makes the tree 201 levels deep; it sits at byte 1 + 2 * 199.
  auto error = parse_expression("1" + repeat("+1", kMaxTreeDepth));
  // ASSERT_FALSE on the result means the parse must fail.
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().message(), "error at 1:400: nesting exceeds the limit of 200 levels");
  // With 199 Adds the tree is exactly at the limit, so height equals kMaxTreeDepth.
  auto deepest = parse_expression("1" + repeat("+1", kMaxTreeDepth - 1));
  ASSERT_TRUE(deepest);
  EXPECT_EQ(height(*deepest), kMaxTreeDepth);
}

// The limit bounds the recursion as well as the tree: the deepest texts that are accepted
// parse on a thread stack of 1 MiB (the interpreter's threads may be given small stacks).
TEST(NestingLimitStack, DeepestAcceptedTextsFitASmallStack) {
  // The thread writes accepted and the test reads it only after pthread_join, which orders the two
  // accesses.
  struct Job {
    std::vector<std::pair<Entry, std::string>> texts;
    std::size_t accepted = 0;
  };
  const std::size_t n = kMaxTreeDepth;
  Job job;
  // Each text is one of the deepest accepted forms: n - 1 parentheses, calls or powers; NOTs and
  // condition parentheses reduced as in the depth cases; and nested ifs.
  job.texts = {
      {E, repeat("(", n - 1) + "1" + repeat(")", n - 1)},
      {E, repeat("f(", n - 1) + "1" + repeat(")", n - 1)},
      {E, "2" + repeat(" ^ 2", n - 1)},
      {E, repeat("g(1, (", (n - 1) / 2) + "1" + repeat("))", (n - 1) / 2)},
      {C, repeat("NOT ", n - 2) + "x = 1"},
      {C, repeat("(", n - 3) + "x = 1" + repeat(")", n - 3)},
      {F, "function f(x) {" + repeat("if x > 1 {", n / 2 - 2) + "return 1" + repeat("} else {}", n / 2 - 2) + "}"},
  };
  // A lambda without captures converts to the void* (*)(void*) function pointer that
  // pthread_create requires.
  auto body = [](void* arg) -> void* {
    Job& job = *static_cast<Job*>(arg);
    // Counts texts that parsed; any failure shows as a count below the number of texts.
    for (const auto& [entry, text] : job.texts) job.accepted += !error_of(entry, text).has_value();
    return nullptr;
  };
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
#if defined(__SANITIZE_ADDRESS__)
  const std::size_t stack = std::size_t(16) << 20;  // instrumented frames are far larger
#else
  const std::size_t stack = std::size_t(1) << 20;
#endif
  // The stack size is set before pthread_create so the new thread runs the parsers on it.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, body, &job), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  // Every one of the deepest accepted texts must have parsed on the small stack.
  EXPECT_EQ(job.accepted, job.texts.size());
}

// ---- texts reached in many ways ------------------------------------------------------------------

// The same text is reached through an unclosed call, through the right operand of "^" (which
// the enclosing level tries again, one nesting level higher), and through the alternatives
// of a condition; each such place once doubled the work, and these texts of one or two
// hundred bytes took seconds. A slow run of this test is its failure. Reusing what was
// parsed must not hide a nesting error that a deeper way of reaching the text runs into.
TEST(RepeatedlyReachedTexts, ParseOnceWithTheSameOutcome) {
  struct Case {
    Entry entry;
    std::string text;
    std::string message;
  };
  // Twenty-two repetitions of the 7-byte "f(1^1^(" make 154 bytes, so the end-of-input error is
  // reported at column 155.
  const std::string open_calls = repeat("f(1^1^(", 22);
  const std::string open_calls_error =
      "error at 1:155: expected one of \"(\", composed identifier, expression, float, identifier";
  // Twenty repetitions of 11 bytes plus "c" make 221 bytes, so the error falls at column 222.
  const std::string spaced = repeat("f(a ^ b ^ (", 20) + "c";
  const std::string spaced_error =
      "error at 1:222: expected one of \"(\", \")\", \"*\", \"**\", \"+\", \"-\", \"/\", \"^\", \"of\"";
  // As the argument of the unclosed call "not(" the calls inside reach the limit exactly;
  // the condition reads them again behind the operator NOT, one level deeper.
  const std::string not_call = "not(" + repeat("f(", 197) + "1" + repeat(")", 197) + " 1";
  const std::vector<Case> cases = {
      {E, open_calls, open_calls_error},
      {C, open_calls, open_calls_error},
      {E, spaced, spaced_error},
      {C, spaced, spaced_error},
      {E, repeat("1^1^(", 24), "error at 1:121: expected one of \"(\", composed identifier, expression, float, identifier"},
      {E, not_call, "error at 1:598: expected one of \")\", \"*\", \"**\", \"+\", \",\", \"-\", \"/\", \"^\""},
      {C, not_call, "error at 1:399: nesting exceeds the limit of 200 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Error> error = error_of(c.entry, c.text);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->full_text(), c.message);
  }
  // Closed, the same text gives the whole tree.
  std::string expected = "1";
  // The expected tree is built from the inside out; each round wraps a call around two powers.
  for (int i = 0; i < 22; ++i) expected = "f((^ 1 (^ 1 " + expected + ")))";
  // Each "f(1^1^(" opens two parentheses, so every repetition is closed by "))".
  auto closed = parse_expression(open_calls + "1" + repeat("))", 22));
  ASSERT_TRUE(closed);
  EXPECT_EQ(compact(*closed), expected);
  // Three levels per round (call, power, power) over 22 rounds plus the leaf: 22 × 3 + 1 = 67.
  EXPECT_EQ(height(*closed), 67u);
}

// ---- properties over many texts ---------------------------------------------------------------

// Redundant parentheses around a condition change nothing; this also exercises the kept
// inner expression of parenthesised comparisons.
TEST(ParenthesisedConditions, ParseLikeTheBareCondition) {
  for (std::string text : {"a >= 1", "(a) <= (b + 1)", "x = 1 OR NOT y > 2", "((a + b) * c >= d) AND e < 1",
                           "mean of @p.x between t and t > 0"}) {
    auto bare = parse_condition(text);
    ASSERT_TRUE(bare) << text;
    std::string wrapped = text;
    for (int level = 1; level <= 20; ++level) {
      // Odd levels add "(" and even levels add "( ", so both tight and spaced openings are
      // exercised, up to 20 levels.
      wrapped = (level % 2 ? "(" : "( ") + wrapped + ")";
      auto parsed = parse_condition(wrapped);
      ASSERT_TRUE(parsed) << wrapped;
      // Every wrapping level must render exactly like the bare condition.
      EXPECT_EQ(compact(*parsed), compact(*bare)) << wrapped;
    }
  }
}

// Mutated texts never crash, never throw, and fail only with one of the library's
// messages; accepted trees render, and their identifiers read back through the
// stand-alone parser.
TEST(MutatedTexts, NeverCrash) {
  const std::vector<std::string> seeds = {
      "1 + 2 * current_time",
      "mean of @pool.dex_spot:{WETH, fee=\"3000\"} between t=t-days(7) and t * 2",
      "x = 1 OR NOT (y >= 2.5e3 AND z < -1) and f(a, b.c, 0x" + repeat("0", 40) + ".m) <= 2 ** 3 ^ 4",
      "function f(a, b) { s = a + b; if s > 10 { r = 10 } else { r = s }; return r }",
      "sum of p.x between t=t-1/365 and last_update / max() - g(1,2,3)",
  };
  // Besides grammar characters, the alphabet includes "\r", the two bytes of é and a lone 0xFF
  // byte, so line-ending and invalid-UTF-8 input reaches every parser.
  const std::string alphabet = "()@.:{}\"=,;<>+-*/^ \t\nabtex019_ORNDof\r\xC3\xA9\xFF";
  // A fixed seed makes the 4000 rounds, and any failing text, reproducible.
  std::mt19937 random(12345);
  // Returns a uniform value in [0, n - 1]. Every call here passes n of at least 1, so the range is
  // never empty.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  std::size_t accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = seeds[pick(seeds.size())];
    const std::size_t edits = 1 + pick(4);
    for (std::size_t e = 0; e < edits; ++e) {
      // An index equal to the size allows inserting at the end; erase and replace below guard
      // against it.
      const std::size_t at = text.empty() ? 0 : pick(text.size() + 1);
      switch (pick(4)) {
        case 0: text.insert(text.begin() + at, alphabet[pick(alphabet.size())]); break;
        // std::string::erase clamps the count, so deleting near the end just removes what remains.
        case 1: if (at < text.size()) text.erase(at, 1 + pick(3)); break;
        case 2: if (at < text.size()) text[at] = alphabet[pick(alphabet.size())]; break;
        // Copies up to 11 bytes from a random start to position at. A start equal to the size
        // gives an empty copy, and the count is clamped the same way.
        default: text.insert(at, text.substr(pick(text.size() + 1), pick(12))); break;
      }
    }
    SCOPED_TRACE(text);
    // Grammar errors begin with their position, and conversion errors with "while parsing";
    // nothing else is allowed.
    auto check_error = [](const Error& error) {
      const std::string message = error.message();
      EXPECT_TRUE(message.starts_with("error at ") || message.starts_with("while parsing ")) << message;
    };
    // Every identifier's text form reads back with the same parts and options.
    auto check_identifiers = [](const NumExpr& tree) {
      std::vector<RawIdentifier> identifiers;
      collect_identifiers(tree, identifiers);
      for (const RawIdentifier& raw : identifiers) {
        auto back = parse_composed_identifier(identifier_text(raw));
        ASSERT_TRUE(back) << identifier_text(raw) << ": " << back.error().full_text();
        std::string joined;
        // Re-joins the parts with dots to compare against raw.name; options are compared by count
        // only.
        for (const std::string& part : back->parts) joined += (joined.empty() ? "" : ".") + part;
        EXPECT_EQ(joined, raw.name);
        EXPECT_EQ(back->positional.size() + back->named.size(), raw.options.size());
      }
    };
    if (auto r = parse_expression(text)) {
      ++accepted;
      EXPECT_FALSE(display_tree(*r).name.empty());
      check_identifiers(*r);
      // A second parse must give an equal tree, which requires parsing to be deterministic and
      // trees to compare with ==.
      EXPECT_EQ(parse_expression(text).value(), *r);
    } else {
      check_error(r.error());
    }
    if (auto r = parse_condition(text)) {
      ++accepted;
      EXPECT_FALSE(display_tree(*r).name.empty());
    } else {
      check_error(r.error());
    }
    if (auto r = parse_custom_function(text)) {
      ++accepted;
      EXPECT_FALSE(debug_text(*r).empty());
    } else {
      check_error(r.error());
    }
    // The composed-identifier parser's successes are not inspected, only its error format.
    if (auto r = parse_composed_identifier(text); !r) check_error(r.error());
  }
  // The mutations must leave some texts valid, or the accepted branches go untested.
  EXPECT_GT(accepted, 0u);
}

}  // namespace
}  // namespace vorelm
