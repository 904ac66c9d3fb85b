// Ownership, equality, hashing and the fixed alternative order of syntax trees.
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "language/debug_text.h"
#include "language/parser.h"
#include "language/syntax_tree.h"

namespace vorelm {
namespace {

NumExpr parsed(std::string_view text) {
  auto tree = parse_expression(text);
  if (!tree) {
    ADD_FAILURE() << text << ": " << tree.error().full_text();
    return NumExpr::Literal{Number::nan()};
  }
  return std::move(*tree);
}

Window window_of(std::string_view bounds) {
  const NumExpr tree = parsed("mean of @p.x between " + std::string(bounds));
  return std::get<NumExpr::Aggregation>(tree.value).window;
}

// Resolution rewrites identifiers in place; doing so on a copy must leave the source as
// parsed.
TEST(SyntaxTreeCopies, AreDeepAndIndependent) {
  const NumExpr source = parsed("f(a, b.c) * x + mean of @p.x between t and t");
  const std::string before = debug_text(source);

  NumExpr copy = source;
  EXPECT_EQ(copy, source);
  auto& add = std::get<NumExpr::Add>(copy.value);
  auto& mul = std::get<NumExpr::Mul>(add.left->value);
  std::get<NumExpr::Identifier>(mul.right->value).identifier = Identifier::Local{"x"};
  auto& call = std::get<NumExpr::Call>(mul.left->value);
  std::get<NumExpr::Identifier>(call.args[0].value).identifier = Identifier::Local{"a"};

  EXPECT_NE(copy, source);
  EXPECT_EQ(debug_text(source), before);

  // Moving keeps the content.
  NumExpr moved = std::move(copy);
  EXPECT_NE(moved, source);
  EXPECT_TRUE(std::holds_alternative<NumExpr::Add>(moved.value));

  // Assigning a node its own grandchild copies before it releases the old subtree.
  NumExpr nested = parsed("(a + b) + c");
  auto& outer = std::get<NumExpr::Add>(nested.value);
  outer.left = std::get<NumExpr::Add>(outer.left->value).right;
  EXPECT_EQ(std::get<Identifier::Unchecked>(std::get<NumExpr::Identifier>(outer.left->value).identifier.value).raw.name,
            "b");
}

// Windows are kept in hash sets: equal bounds are equal whatever the spelling, and numbers
// compare by value.
TEST(WindowIdentity, EqualityAndHashAgree) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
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
    std::unordered_set<Window> set{a, b};
    EXPECT_EQ(set.size(), c.equal ? 1u : 2u);
    if (c.equal) {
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
  for (const Case& c : std::vector<Case>{{"last_update and t", 0, "LastUpdate"},
                                         {"t and t", 1, "CurrentTime"},
                                         {"t=t-days(1) and t", 2, "DelayedCurrentTime"},
                                         {"t=5 and t", 3, "ExactTime"}}) {
    const Window window = window_of(c.text);
    EXPECT_EQ(window.begin.value.index(), c.index);
    EXPECT_EQ(alternative_name(window.begin), c.name);
  }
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
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(function->statements[i].value.index(), i);
  EXPECT_EQ(alternative_name(function->statements[1]), "IfElse");
  EXPECT_EQ(Identifier(Identifier::Local{"v"}).value.index(), 2u);
  EXPECT_EQ(alternative_name(OptionName(OptionName::Named{"n"})), "Named");
  EXPECT_EQ(OptionName(OptionName::Positional{}).value.index(), 0u);
}

}  // namespace
}  // namespace vorelm
