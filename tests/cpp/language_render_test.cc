// Identifier text form, display trees and debug texts of syntax trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_names.h"
#include "fields/field.h"
#include "fields/simulation_field.h"
#include "language/composed_identifier.h"
#include "language/debug_text.h"
#include "language/display_tree.h"
#include "language/identifier_text.h"
#include "language/parser.h"

namespace vorelm {
namespace {

// A field kind for trees that hold a resolved identifier.
class MarkerField final : public FieldBase<MarkerField> {
 public:
  // The name under which this field kind is identified.
  static constexpr std::string_view kTypeName = "MarkerField";
  std::string describe() const override { return "MarkerField"; }
  // Writes a unit record, so every MarkerField serialises to the same value.
  void serialise(types::ValueWriter& out) const override { out.unit_record(); }
  // Feeds nothing to the sink, so all MarkerFields hash alike; this agrees with operator== below,
  // which holds for any two of them.
  void hash(types::HashSink&) const override {}
  bool operator==(const MarkerField&) const { return true; }
};

// Builds an identifier in its resolved Field form, a SimulationField over a BaseField holding a
// MarkerField. Parsing never produces this form. Only the tests that render resolved identifiers
// use it.
Identifier field_identifier() {
  return Identifier::Field{SimulationField(BaseField{DynField::make<MarkerField>()})};
}

// On a parse error, this records a non-fatal failure carrying the error's full text. It then
// returns a NaN literal so the calling test keeps running instead of dereferencing a failed
// result.
NumExpr parsed(std::string_view text) {
  auto tree = parse_expression(text);
  if (!tree) ADD_FAILURE() << text << ": " << tree.error().full_text();
  return tree ? std::move(*tree) : NumExpr(NumExpr::Literal{Number::nan()});
}

// Same contract as parsed(), with a false literal as the fallback tree.
BoolExpr parsed_condition(std::string_view text) {
  auto tree = parse_condition(text);
  if (!tree) ADD_FAILURE() << text << ": " << tree.error().full_text();
  return tree ? std::move(*tree) : BoolExpr(BoolExpr::Literal{false});
}

// Precondition: `expr` is a bare identifier leaf still in its Unchecked form. Any other shape
// makes std::get throw std::bad_variant_access.
const RawIdentifier& raw_of(const NumExpr& expr) {
  return std::get<Identifier::Unchecked>(std::get<NumExpr::Identifier>(expr.value).identifier.value).raw;
}

// "label" for a leaf, "label[child, child]" otherwise.
std::string compact(const DisplayNode& node) {
  // For example, "1 + 2" gives a node named "{} + {}" with children "1" and "2", which renders as
  // "{} + {}[1, 2]".
  std::string out = node.name;
  if (node.args.empty()) return out;
  out += "[";
  // The separator goes before every child but the first, and each child is rendered recursively.
  for (std::size_t i = 0; i < node.args.size(); ++i) out += (i ? ", " : "") + compact(node.args[i]);
  return out + "]";
}

// ---- identifier text form ------------------------------------------------------------------

TEST(IdentifierText, WritesNameAndOptionsAndReadsBack) {
  // `source` is parsed as an expression, and `text` is the expected identifier_text of its
  // identifier.
  struct Case {
    std::string source;
    std::string text;
  };
  // The cases show several rules of the text form. The "@" prefix is dropped. Spaces around
  // options vanish and bare values gain quotes. An empty option list drops its braces entirely.
  // Newlines and non-ASCII characters are written verbatim.
  for (const Case& c : std::vector<Case>{
           {"x", "x"},
           {"@pool.price", "pool.price"},
           {"@pool.price:{ WETH , fee = \"3000\" }", "pool.price:{\"WETH\", fee=\"3000\"}"},
           {"a.b.c:{\"\", k=v}", "a.b.c:{\"\", k=\"v\"}"},
           {"p.m:{\"two\nlines é\"}", "p.m:{\"two\nlines é\"}"},
           {"p.m:{}", "p.m"},
       }) {
    // Labels any failure in this iteration with the case's source text.
    SCOPED_TRACE(c.source);
    const NumExpr tree = parsed(c.source);
    const RawIdentifier& raw = raw_of(tree);
    EXPECT_EQ(identifier_text(raw), c.text);

    // The stand-alone parser accepts every text form and finds the same options.
    auto back = parse_composed_identifier(identifier_text(raw));
    // ASSERT returns from the whole test body, so one unparsable text form also skips the
    // remaining cases.
    ASSERT_TRUE(back) << back.error().full_text();
    // Named and positional options are counted separately, so order is checked within each kind
    // but not how the two kinds interleave.
    std::size_t positional = 0, named = 0;
    for (const auto& [name, value] : raw.options) {
      if (const std::string* n = name.name()) {
        // Guards the index below; the reparse must not have fewer named options than the original.
        ASSERT_LT(named, back->named.size());
        EXPECT_EQ(back->named[named].first, *n);
        EXPECT_EQ(back->named[named++].second, value.text());
      } else {
        ASSERT_LT(positional, back->positional.size());
        EXPECT_EQ(back->positional[positional++], value.text());
      }
    }
    // These two checks catch options that the reparse found but the original lacked.
    EXPECT_EQ(positional, back->positional.size());
    EXPECT_EQ(named, back->named.size());
  }
}

// ---- display trees ---------------------------------------------------------------------------

struct DisplayCase {
  // Chooses between parse_condition (true) and parse_expression (false).
  bool condition;
  std::string text;
  // The expected compact() rendering of the display tree.
  std::string display;
};

class DisplayTrees : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayTrees, LabelEveryNode) {
  const DisplayCase& c = GetParam();
  // The two display_tree overloads take different tree types, so each branch of the conditional is
  // a full call.
  const DisplayNode node = c.condition ? display_tree(parsed_condition(c.text)) : display_tree(parsed(c.text));
  EXPECT_EQ(compact(node), c.display);
}

// In each label, "{}" marks where a child goes. Both "**" and "^" display as "^", and a
// condition's "=" displays as "==". "1e3" becomes "1000", while "1.50" keeps its trailing zero. A
// delay of "1/365" shows as "days(1)". A window becomes a "between" node whose second child holds
// both bounds.
INSTANTIATE_TEST_SUITE_P(
    Rendering, DisplayTrees,
    ::testing::Values(
        DisplayCase{false, "1 + 2 * current_time", "{} + {}[1, {} * {}[2, current_time]]"},
        DisplayCase{false, "a - b / c", "{} - {}[a, {} / {}[b, c]]"},
        DisplayCase{false, "2 ** 3", "{} ^ {}[2, 3]"}, DisplayCase{false, "2 ^ 3", "{} ^ {}[2, 3]"},
        DisplayCase{false, "max(a, b, c)", "max({})[a, b, c]"}, DisplayCase{false, "f()", "f({})"},
        DisplayCase{false, "1.50", "1.50"}, DisplayCase{false, "1e3", "1000"},
        DisplayCase{false, "@pool.price:{ WETH , fee = \"3000\" }", "pool.price:{\"WETH\", fee=\"3000\"}"},
        DisplayCase{false, "mean of @p.x:{\"a\"} between t=t-days(2) and t",
                    "mean of {} between {}[p.x:{\"a\"}, between {} and {}[t-{}[days(2)], t]]"},
        DisplayCase{false, "mean of @p.x between t=t-1/365 and last_update",
                    "mean of {} between {}[p.x, between {} and {}[t-{}[days(1)], last_update]]"},
        DisplayCase{false, "sum of p.x between t=t-weeks(3) and t=t-hours(4)",
                    "sum of {} between {}[p.x, between {} and {}[t-{}[weeks(3)], t-{}[hours(4)]]]"},
        DisplayCase{false, "min of p.x between t=t-minutes(0) and t=1.50",
                    "min of {} between {}[p.x, between {} and {}[t-{}[minutes(0)], 1.50]]"},
        DisplayCase{true, "NOT x = 1", "not {}[{} == {}[x, 1]]"},
        DisplayCase{true, "a < 1 and b <= 2 OR c > 3",
                    "{} or {}[{} and {}[{} < {}[a, 1], {} <= {}[b, 2]], {} > {}[c, 3]]"},
        DisplayCase{true, "d >= 4", "{} >= {}[d, 4]"}, DisplayCase{true, "true", "true"},
        DisplayCase{true, "false", "false"}),
    ReadableCaseName());

// Forms no text produces, and identifiers after resolution.
TEST(DisplayTreesOfBuiltTrees, RenderInequalitySeriesCallsAndLocals) {
  // Ne is built by hand, and a NaN literal displays as "NaN".
  const BoolExpr ne = BoolExpr::Ne{NumExpr::Identifier{Identifier::Local{"v"}}, NumExpr::Literal{Number::nan()}};
  EXPECT_EQ(compact(display_tree(ne)), "{} != {}[v, NaN]");

  // Fields are name, options and position: "p.x" with no options at offset 0.
  RawIdentifier raw{"p.x", {}, 0};
  // Wraps the identifier in a "diff" series call over a window from last_update to current time;
  // the current-time bound displays as "t".
  const NumExpr aggregation = NumExpr::Aggregation{
      "mean", VecExpr(VecExpr::Call1{"diff", Identifier::Unchecked{raw}, {}}),
      Window{BoundExpr::LastUpdate{}, BoundExpr::CurrentTime{}}, {}, {}};
  EXPECT_EQ(compact(display_tree(aggregation)), "mean of {} between {}[diff({})[p.x], between {} and {}[last_update, t]]");
}

TEST(DisplayTreesOfBuiltTrees, ResolvedFieldIsAnInternalFailure) {
  // Any resolved Field identifier anywhere in the tree makes display_tree throw InternalFailure
  // rather than render it.
  const NumExpr tree = NumExpr::Add{NumExpr::Literal{Number::nan()}, NumExpr::Identifier{field_identifier()}, {}};
  EXPECT_THROW(display_tree(tree), InternalFailure);
}

// ---- debug texts ----------------------------------------------------------------------------------

TEST(DebugText, WindowsReadAsRecordsOfBounds) {
  // `bounds` is the text after "between", and `text` is the expected debug text of the parsed
  // window.
  struct Case {
    std::string bounds;
    std::string text;
  };
  // Exact times keep their written digits ("1.50"), but "-1e2" is normalised to -100.
  for (const Case& c : std::vector<Case>{
           {"t=t-days(7) and t", "Window { begin: DelayedCurrentTime(Days(7)), end: CurrentTime }"},
           {"last_update and t=1.50", "Window { begin: LastUpdate, end: ExactTime(Normal(1.50)) }"},
           {"t=t-weeks(2) and t=t-hours(3)",
            "Window { begin: DelayedCurrentTime(Weeks(2)), end: DelayedCurrentTime(Hours(3)) }"},
           {"t=t-minutes(0) and t=-1e2", "Window { begin: DelayedCurrentTime(Minutes(0)), end: ExactTime(Normal(-100)) }"},
       }) {
    // Each case's bounds are completed into a mean aggregation over @p.x, and only its window is
    // rendered.
    const NumExpr tree = parsed("mean of @p.x between " + c.bounds);
    EXPECT_EQ(debug_text(std::get<NumExpr::Aggregation>(tree.value).window), c.text);
  }
}

TEST(DebugText, TreesReadStructurally) {
  struct Case {
    std::string text;
    std::string debug;
  };
  // Positions are character offsets of the identifier in the source. "x" in "1.50 + x" is at 7,
  // and "@p.m" records 1, just after the "@". The debug text escapes the newline and the backslash
  // inside option strings.
  for (const Case& c : std::vector<Case>{
           {"1.50 + x", "Add(Literal(Normal(1.50)), Identifier(Unchecked(RawIdentifier { name: \"x\", options: [], "
                        "position: 7 })))"},
           {"@p.m:{a, b=\"c\"}", "Identifier(Unchecked(RawIdentifier { name: \"p.m\", options: [(Positional, "
                                 "String(\"a\")), (Named(\"b\"), String(\"c\"))], position: 1 }))"},
           {"p.m:{\"q\nr\\s\"}", "Identifier(Unchecked(RawIdentifier { name: \"p.m\", options: [(Positional, "
                                 "String(\"q\\nr\\\\s\"))], position: 0 }))"},
           {"f() ^ g(1, 2)", "Pow(Call(\"f\", []), Call(\"g\", [Literal(Normal(1)), Literal(Normal(2))]))"},
           {"mean of a.b between t and t", "Aggregation(\"mean\", Identifier(Unchecked(RawIdentifier { name: \"a.b\", "
                                          "options: [], position: 8 })), Window { begin: CurrentTime, end: "
                                          "CurrentTime })"},
       }) {
    EXPECT_EQ(debug_text(parsed(c.text)), c.debug);
  }
  // NOT binds tighter than "or", so the left operand is Not(true) alone.
  EXPECT_EQ(debug_text(parsed_condition("NOT true or 1 < 2")),
            "Or(Not(Literal(true)), Lt(Literal(Normal(1)), Literal(Normal(2))))");

  // The empty else block renders as "[]". Position 19 is the first "x" after "if", counting from
  // the "f" of "function" at 0.
  auto function = parse_custom_function("function f(x) { if x > 1 { y = 2 } else {}; return x }");
  ASSERT_TRUE(function);
  EXPECT_EQ(debug_text(*function),
            "CustomFunction { name: \"f\", args: [\"x\"], statements: [IfElse(Gt(Identifier(Unchecked(RawIdentifier "
            "{ name: \"x\", options: [], position: 19 })), Literal(Normal(1))), [Assign(\"y\", Literal(Normal(2)))], "
            "[]), Return(Identifier(Unchecked(RawIdentifier { name: \"x\", options: [], position: 51 })))] }");

  // Unlike display_tree, debug_text renders a resolved Field identifier.
  EXPECT_EQ(debug_text(field_identifier()), "Field(BaseField { field: MarkerField })");
  EXPECT_EQ(debug_text(Identifier(Identifier::Local{"v"})), "Local(\"v\")");
  EXPECT_EQ(debug_text(NumExpr(NumExpr::Literal{Number::nan()})), "Literal(NaN)");
}

}  // namespace
}  // namespace vorelm
