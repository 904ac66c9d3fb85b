// Ownership, equality, hashing, the fixed alternative order and the children of syntax trees.
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "language/debug_text.h"
#include "language/parser.h"
#include "language/syntax_tree.h"
#include "language/tree_children.h"

namespace vorelm {
namespace {

// Returns a NaN literal after recording a failure, so callers always get a tree.
NumExpr parsed(std::string_view text) {
  auto tree = parse_expression(text);
  if (!tree) {
    ADD_FAILURE() << text << ": " << tree.error().full_text();
    return NumExpr::Literal{Number::nan()};
  }
  return std::move(*tree);
}

// Precondition: `bounds` parses as window bounds. Otherwise parsed() yields a literal and std::get
// throws.
Window window_of(std::string_view bounds) {
  const NumExpr tree = parsed("mean of @p.x between " + std::string(bounds));
  return std::get<NumExpr::Aggregation>(tree.value).window;
}

// Resolution rewrites identifiers in place; doing so on a copy must leave the source as
// parsed.
TEST(SyntaxTreeCopies, AreDeepAndIndependent) {
  // By precedence this is Add(Mul(Call f, x), Aggregation), which the rewrites below navigate.
  const NumExpr source = parsed("f(a, b.c) * x + mean of @p.x between t and t");
  // Snapshot of the original used to prove later that it is untouched.
  const std::string before = debug_text(source);

  NumExpr copy = source;
  EXPECT_EQ(copy, source);
  // The children are reached through `->`. These edits rewrite the copy's leaves "x" and "a" only;
  // the source shares none of them if the copy is deep.
  auto& add = std::get<NumExpr::Add>(copy.value);
  auto& mul = std::get<NumExpr::Mul>(add.left->value);
  std::get<NumExpr::Identifier>(mul.right->value).identifier = Identifier::Local{"x"};
  auto& call = std::get<NumExpr::Call>(mul.left->value);
  std::get<NumExpr::Identifier>(call.args[0].value).identifier = Identifier::Local{"a"};

  // The rewritten copy now differs, while the source's debug text is unchanged.
  EXPECT_NE(copy, source);
  EXPECT_EQ(debug_text(source), before);

  // Moving keeps the content.
  NumExpr moved = std::move(copy);
  // After the move, `moved` still holds the rewritten Add tree.
  EXPECT_NE(moved, source);
  EXPECT_TRUE(std::holds_alternative<NumExpr::Add>(moved.value));

  // Assigning a node its own grandchild copies before it releases the old subtree.
  NumExpr nested = parsed("(a + b) + c");
  auto& outer = std::get<NumExpr::Add>(nested.value);
  // The right-hand side lives inside the subtree being replaced, so it must be copied out before
  // the old left child is destroyed.
  outer.left = std::get<NumExpr::Add>(outer.left->value).right;
  // The new left child is the leaf "b" from the old inner "a + b".
  EXPECT_EQ(std::get<Identifier::Unchecked>(std::get<NumExpr::Identifier>(outer.left->value).identifier.value).raw.name,
            "b");
}

// Windows are kept in hash sets: equal bounds are equal whatever the spelling, and numbers
// compare by value.
TEST(WindowIdentity, EqualityAndHashAgree) {
  // `a` and `b` are window bounds, and `equal` is the expected result of comparing the two
  // windows.
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  // The cases show three rules. Days(1) equals a delay written as 1/365, and 1.0, 1.00, 0 and -0
  // compare by value. Days(7) and weeks(1) stay unequal, so the unit counts and not just the span.
  // Swapping begin and end gives a different window.
  for (const Case& c : std::vector<Case>{
           {"t=t-days(1) and t", "t=t-1/365 and t", true},
           {"t=1.0 and t", "t=1.00 and t", true},
           {"t=0 and t", "t=-0 and t", true},
           {"last_update and t", "last_update and t", true},
           {"t=t-days(7) and t", "t=t-weeks(1) and t", false},
           {"t=t-hours(1) and t", "t=t-minutes(1) and t", false},
           {"t and last_update", "last_update and t", false},
           {"t=1 and t", "t=2 and t", false},
           {"t=t-days(1) and t", "t=t-days(2) and t", false},
       }) {
    SCOPED_TRACE(c.a + " / " + c.b);
    const Window a = window_of(c.a);
    const Window b = window_of(c.b);
    EXPECT_EQ(a == b, c.equal);
    // Two elements collapse to one exactly when the windows are equal.
    std::unordered_set<Window> set{a, b};
    EXPECT_EQ(set.size(), c.equal ? 1u : 2u);
    if (c.equal) {
      // Only equal windows must hash alike; unequal ones may still collide.
      EXPECT_EQ(std::hash<Window>()(a), std::hash<Window>()(b));
    }
  }
}

// Stored forms carry alternative indexes and names, so their order is fixed.
TEST(AlternativeOrder, MatchesTheStoredForms) {
  struct Case {
    std::string text;
    std::size_t index;
    std::string name;
  };
  for (const Case& c : std::vector<Case>{{"1", 0, "Literal"}, {"x", 1, "Identifier"}, {"a+b", 2, "Add"},
                                         {"a-b", 3, "Sub"}, {"a*b", 4, "Mul"}, {"a/b", 5, "Div"},
                                         {"a^b", 6, "Pow"}, {"f()", 7, "Call"},
                                         {"m of a.b between t and t", 8, "Aggregation"}}) {
    const NumExpr tree = parsed(c.text);
    EXPECT_EQ(tree.value.index(), c.index) << c.text;
    EXPECT_EQ(alternative_name(tree), c.name) << c.text;
  }
  // Index 1 is absent from these cases; it is checked below with a hand-built Ne, since no
  // condition text is parsed into it here.
  for (const Case& c : std::vector<Case>{{"a=b", 0, "Eq"}, {"a<b", 2, "Lt"}, {"a<=b", 3, "Le"}, {"a>b", 4, "Gt"},
                                         {"a>=b", 5, "Ge"}, {"true and true", 6, "And"}, {"true or true", 7, "Or"},
                                         {"not true", 8, "Not"}, {"true", 9, "Literal"}}) {
    auto tree = parse_condition(c.text);
    ASSERT_TRUE(tree) << c.text;
    EXPECT_EQ(tree->value.index(), c.index) << c.text;
    EXPECT_EQ(alternative_name(*tree), c.name) << c.text;
  }
  EXPECT_EQ(alternative_name(BoolExpr(BoolExpr::Ne{NumExpr::Literal{Number::nan()}, NumExpr::Literal{Number::nan()}})),
            "Ne");
  // Only the begin bound is inspected; every case ends at "t".
  for (const Case& c : std::vector<Case>{{"last_update and t", 0, "LastUpdate"},
                                         {"t and t", 1, "CurrentTime"},
                                         {"t=t-days(1) and t", 2, "DelayedCurrentTime"},
                                         {"t=5 and t", 3, "ExactTime"}}) {
    const Window window = window_of(c.text);
    EXPECT_EQ(window.begin.value.index(), c.index);
    EXPECT_EQ(alternative_name(window.begin), c.name);
  }
  // The expected order is Weeks, Days, Hours, Minutes, at indexes 0 to 3.
  const std::vector<std::pair<Duration, std::string>> durations = {
      {Duration::Weeks{1}, "Weeks"}, {Duration::Days{1}, "Days"}, {Duration::Hours{1}, "Hours"},
      {Duration::Minutes{1}, "Minutes"}};
  for (std::size_t i = 0; i < durations.size(); ++i) {
    EXPECT_EQ(durations[i].first.value.index(), i);
    EXPECT_EQ(alternative_name(durations[i].first), durations[i].second);
  }
  auto function = parse_custom_function("function f() { a = 1; if true {} else {}; return a }");
  ASSERT_TRUE(function);
  ASSERT_EQ(function->statements.size(), 3u);
  // The three statements are Assign, IfElse and Return, which must sit at indexes 0, 1 and 2.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(function->statements[i].value.index(), i);
  EXPECT_EQ(alternative_name(function->statements[1]), "IfElse");
  EXPECT_EQ(Identifier(Identifier::Local{"v"}).value.index(), 2u);
  EXPECT_EQ(alternative_name(OptionName(OptionName::Named{"n"})), "Named");
  EXPECT_EQ(OptionName(OptionName::Positional{}).value.index(), 0u);
}

// The debug texts of the children of `node`, in the order for_each_child visits them.
template <class Node>
std::vector<std::string> child_texts(const Node& node) {
  // Texts are appended in visiting order, so the vector records both which children exist and
  // their sequence.
  std::vector<std::string> out;
  for_each_child(node, [&out](const auto& child) {
    using T = std::decay_t<decltype(child)>;
    // The visitor is called with several child types. A VecExpr child is recorded through its
    // series identifier, prefixed "series ".
    if constexpr (std::is_same_v<T, VecExpr>)
      out.push_back("series " + debug_text(child.series_identifier()));
    else
      out.push_back(debug_text(child));
  });
  return out;
}

TEST(TreeChildren, AreVisitedInWrittenOrder) {
  struct Case {
    std::string text;
    std::vector<std::string> children;
  };
  const std::string a = "Identifier(Unchecked(RawIdentifier { name: \"a\", options: [], position: 0 }))";
  // An identifier leaf's single child is its Identifier, without the NumExpr wrapper. An
  // aggregation yields its series and then its window. A call yields its arguments left to right.
  for (const Case& c : std::vector<Case>{
           {"1", {}},
           {"a", {"Unchecked(RawIdentifier { name: \"a\", options: [], position: 0 })"}},
           {"a+2", {a, "Literal(Normal(2))"}},
           {"a^2", {a, "Literal(Normal(2))"}},
           {"f(a, 2, 3)", {"Identifier(Unchecked(RawIdentifier { name: \"a\", options: [], position: 2 }))",
                           "Literal(Normal(2))", "Literal(Normal(3))"}},
           {"mean of a.b between t and t",
            {"series Unchecked(RawIdentifier { name: \"a.b\", options: [], position: 8 })",
             "Window { begin: CurrentTime, end: CurrentTime }"}}}) {
    EXPECT_EQ(child_texts(parsed(c.text)), c.children) << c.text;
  }
  for (const Case& c : std::vector<Case>{{"true", {}},
                                         {"not false", {"Literal(false)"}},
                                         {"true or false", {"Literal(true)", "Literal(false)"}},
                                         {"a >= 2", {a, "Literal(Normal(2))"}}}) {
    auto tree = parse_condition(c.text);
    ASSERT_TRUE(tree) << c.text;
    EXPECT_EQ(child_texts(*tree), c.children) << c.text;
  }
  // An IfElse flattens into its condition, then the then-block statements, then the else-block
  // statements.
  auto function = parse_custom_function("function f() { if true { return 1 } else { x = 2; return x } }");
  ASSERT_TRUE(function);
  EXPECT_EQ(child_texts(function->statements[0]),
            (std::vector<std::string>{"Literal(true)", "Return(Literal(Normal(1)))",
                                      "Assign(\"x\", Literal(Normal(2)))",
                                      "Return(Identifier(Unchecked(RawIdentifier { name: \"x\", options: [], "
                                      "position: 57 })))"}));
}

// Children are visited in place: a walker may rewrite them, and an error stops the walk.
TEST(TreeChildren, TryEachChildStopsAtTheFirstError) {
  NumExpr tree = parsed("f(1, 2, 3)");
  auto& call = std::get<NumExpr::Call>(tree.value);
  std::vector<std::string> seen;
  // The walker gets mutable references. The first child is overwritten with NaN, the second
  // returns an error, and the third is never reached.
  const Result<void> outcome = try_each_child(call, [&seen](NumExpr& child) -> Result<void> {
    seen.push_back(debug_text(child));
    if (seen.size() == 2) return Unexpected(Error("second"));
    child = NumExpr::Literal{Number::nan()};
    return {};
  });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(), "second");
  EXPECT_EQ(seen, (std::vector<std::string>{"Literal(Normal(1))", "Literal(Normal(2))"}));
  // Only the first argument changed, which shows the walk ran in place and halted at the error.
  EXPECT_EQ(debug_text(tree), "Call(\"f\", [Literal(NaN), Literal(Normal(2)), Literal(Normal(3))])");
  // A walker that never fails yields a success result.
  EXPECT_TRUE(try_each_child(call, [](NumExpr&) -> Result<void> { return {}; }));
}

}  // namespace
}  // namespace vorelm
