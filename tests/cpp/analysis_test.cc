/*
 * Tests the analysis stage that turns parsed expressions, conditions and custom function bodies
 * into checked trees. It covers compile_expression and compile_condition on a sealed parameter
 * set, resolve_identifier and check_expression on plain parameters, add_custom_function, and the
 * expected_data and expected_time_range collectors that list the fields and windows a checked tree
 * reads. The fixtures make_parameters and make_sealed supply the parameter sets, with custom
 * functions optionally given as source text. The table-driven suites compare the full error text
 * exactly, so the positions and wording of messages are fixed by these tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/check_and_promote.h"
#include "analysis/collect_simulator_fields.h"
#include "analysis/compile.h"
#include "analysis/custom_function_registration.h"
#include "case_names.h"
#include "eval/metric_functions.h"
#include "eval/scalar_functions.h"
#include "evaluation_fixture.h"
#include "language/parser.h"
#include "support/logging.h"

namespace vorelm {
namespace {

using evaluation_test::make_parameters;
using evaluation_test::make_sealed;

// ---- checking errors --------------------------------------------------------------------

struct CheckErrorCase {
  // Source text to compile and the exact full_text of the error it must produce.
  const char* text;
  const char* message;
};

class ExpressionCheckErrors : public ::testing::TestWithParam<CheckErrorCase> {};

TEST_P(ExpressionCheckErrors, ReportsTheFirstErrorInCheckingOrder) {
  // two/2 is registered so the arity cases can show that a call to the same name with another
  // arity still fails.
  const SealedParameters sealed = make_sealed({"function two(a, b) { return a + b }"});
  Result<CompiledExpression> compiled = compile_expression(GetParam().text, sealed);
  ASSERT_FALSE(compiled.has_value()) << GetParam().text;
  EXPECT_EQ(compiled.error().full_text(), GetParam().message);
}

// Positions count from the start of the text to the identifier after any @: in "  @a.b.c.d + 1"
// two spaces and the @ put it at 3, "mean of @" puts p.x at 9, and z in the last case sits at 49.
// An invalid identifier prints its options positional first, then named ones in name order.
INSTANTIATE_TEST_SUITE_P(
    Table, ExpressionCheckErrors,
    ::testing::Values(
        CheckErrorCase{"x", "Error parsing field: Unknown field x in 'x' starting at position 0"},
        CheckErrorCase{"  @a.b.c.d + 1", "Invalid identifier a.b.c.d in 'a.b.c.d' starting at position 3"},
        CheckErrorCase{"@a.b.c.d:{z=\"1\", \"p\", a=\"2\"}",
                       "Invalid identifier a.b.c.d:{\"p\", a=\"2\", z=\"1\"} in 'a.b.c.d:{z=\"1\", \"p\", a=\"2\"}' "
                       "starting at position 1"},
        CheckErrorCase{"1 + foo.price", "Unknown protocol foo in 'foo.price' starting at position 4"},
        CheckErrorCase{"pool.nosuch", "Error parsing field: Unknown field nosuch in 'pool.nosuch' starting at position 0"},
        CheckErrorCase{"bob.nosuch.price", "Unknown agent bob in 'bob.nosuch.price' starting at position 0"},
        CheckErrorCase{"alice.nosuch.price", "Unknown protocol nosuch in 'alice.nosuch.price' starting at position 0"},
        CheckErrorCase{"f(1)", "Undefined function f (with 1 arguments)"},
        // A custom function of another arity does not match.
        CheckErrorCase{"two(1)", "Undefined function two (with 1 arguments)"},
        CheckErrorCase{"ln(1, 2)", "Undefined function ln (with 2 arguments)"},
        // Arguments before the call's name; left before right.
        CheckErrorCase{"f(x)", "Error parsing field: Unknown field x in 'x' starting at position 2"},
        CheckErrorCase{"y + x", "Error parsing field: Unknown field y in 'y' starting at position 0"},
        // The series before the function name.
        CheckErrorCase{"mean of @p.x between t and t", "Unknown protocol p in 'p.x' starting at position 9"},
        CheckErrorCase{"meann of @p.x between t and t", "Unknown protocol p in 'p.x' starting at position 10"},
        CheckErrorCase{"meann of @pool.price between t and t", "Undefined metric function 'meann'"},
        CheckErrorCase{"1 + mean of pool.price:{\"ETH\"} between t and t * z",
                       "Error parsing field: Unknown field z in 'z' starting at position 49"}), ReadableCaseName());

class ConditionCheckErrors : public ::testing::TestWithParam<CheckErrorCase> {};

TEST_P(ConditionCheckErrors, ReportsTheFirstErrorInCheckingOrder) {
  // No custom functions are registered, so g is undefined at any arity.
  const SealedParameters sealed = make_sealed();
  Result<CompiledCondition> compiled = compile_condition(GetParam().text, sealed);
  ASSERT_FALSE(compiled.has_value()) << GetParam().text;
  EXPECT_EQ(compiled.error().full_text(), GetParam().message);
}

// nosuch.y, the left operand of "=", is reported before the undefined g(2) on its right; under
// NOT, a at position 5 comes first.
INSTANTIATE_TEST_SUITE_P(
    Table, ConditionCheckErrors,
    ::testing::Values(CheckErrorCase{"pool.price > 1 AND nosuch.y = g(2)", "Unknown protocol nosuch in 'nosuch.y' starting at position 19"},
                      CheckErrorCase{"NOT (a = 1) OR b = 1", "Error parsing field: Unknown field a in 'a' starting at position 5"},
                      CheckErrorCase{"1 < 2 OR 1 >= g()", "Undefined function g (with 0 arguments)"}), ReadableCaseName());

TEST(ResolveIdentifier, TextFormThatDoesNotParseIsASyntaxError) {
  const Parameters parameters = make_parameters();
  // 7 is the raw identifier's source position, which the message repeats; text that does not parse
  // as an identifier is a syntax error with no causes, not an unknown name.
  const RawIdentifier raw{"bad name", {}, 7};
  auto resolved = resolve_identifier(raw, parameters, LocalSet{});
  ASSERT_FALSE(resolved.has_value());
  const std::string parse_message = parse_composed_identifier("bad name").error().message();
  EXPECT_EQ(resolved.error().message(), "Syntax Error: " + parse_message + " in 'bad name' starting at position 7");
  EXPECT_FALSE(resolved.error().to_error().has_causes());
}

TEST(ResolveIdentifier, LocalsAndFields) {
  const Parameters parameters = make_parameters();
  // current_time is also a field, so making it a local shows the local taking precedence.
  const LocalSet locals = {"a", "current_time"};

  auto local = resolve_identifier(RawIdentifier{"a", {}, 0}, parameters, locals);
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(*local, Identifier(Identifier::Local{"a"}));

  // A local shadows a field of the same one-word name.
  auto shadowing = resolve_identifier(RawIdentifier{"current_time", {}, 0}, parameters, locals);
  ASSERT_TRUE(shadowing.has_value());
  EXPECT_TRUE(std::holds_alternative<Identifier::Local>(shadowing->value));

  // A name with options is never a local.
  const RawIdentifier with_option{"a", {MetricOption{OptionName::Positional{}, OptionValue::String{"x"}}}, 0};
  // With an option attached the lookup goes straight to fields, and the unknown-field message
  // prints the option in its text form.
  auto not_local = resolve_identifier(with_option, parameters, locals);
  ASSERT_FALSE(not_local.has_value());
  EXPECT_EQ(not_local.error().message(), "Error parsing field: Unknown field a in 'a:{\"x\"}' starting at position 0");

  // A field carries the registry's own keys; different spellings give equal fields.
  auto named = resolve_identifier(RawIdentifier{"alice.pool.volume", {MetricOption{OptionName::Named{"token"}, OptionValue::String{"ETH"}}}, 0},
                                  parameters, locals);
  // The positional option is stored under the registry's key token, so it resolves to the same
  // field as the named form, despite the different source position.
  auto positional = resolve_identifier(
      RawIdentifier{"alice.pool.volume", {MetricOption{OptionName::Positional{}, OptionValue::String{"ETH"}}}, 9}, parameters, locals);
  ASSERT_TRUE(named.has_value());
  ASSERT_TRUE(positional.has_value());
  EXPECT_EQ(*named, *positional);
  const auto& field = std::get<Identifier::Field>(named->value).field;
  ASSERT_TRUE(std::holds_alternative<AgentProtocolField>(field.value));
  EXPECT_EQ(*parameters.registry().field_name(field), "alice.pool.volume:{token=\"ETH\"}");
}

TEST(CheckExpression, AggregatingALocalFails) {
  const Parameters parameters = make_parameters();
  // The local set holds the aggregated name, so the aggregation is refused because it needs a
  // series, not a local.
  NumExpr tree = *parse_expression("mean of @pool.price between t and t");
  Result<void> checked = check_expression(tree, parameters, LocalSet{"pool.price"});
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().full_text(), "Local identifier not supported; Vec is required for aggregation");
}

TEST(CheckExpression, ResolvingTwiceIsAnInternalFailure) {
  const Parameters parameters = make_parameters();
  NumExpr tree = *parse_expression("pool.price + 1");
  // check_expression resolves the tree's identifiers in place, so a second call on the same tree
  // is an internal failure rather than a user error.
  ASSERT_TRUE(check_expression(tree, parameters, LocalSet{}).has_value());
  EXPECT_THROW((void)check_expression(tree, parameters, LocalSet{}), InternalFailure);
}

// Checking records the built-in each name stands for; a custom function keeps its name.
TEST(CheckExpression, ResolvesBuiltinsOnce) {
  const SealedParameters sealed = make_sealed();
  const Result<CompiledExpression> compiled = compile_expression("abs(max of @pool.price between t=0 and t)", sealed);
  ASSERT_TRUE(compiled.has_value()) << compiled.error().full_text();
  const auto& call = std::get<NumExpr::Call>(compiled->tree.value);
  ASSERT_TRUE(call.builtin.resolved());
  EXPECT_EQ(scalar_function_at(call.builtin).name, "abs");
  const auto& aggregation = std::get<NumExpr::Aggregation>(call.args[0].value);
  ASSERT_TRUE(aggregation.builtin.resolved());
  EXPECT_EQ(series_function_at(aggregation.builtin).name, "max");
  // A tree straight from the parser has no built-in resolved.
  NumExpr unchecked = *parse_expression("abs(1)");
  EXPECT_FALSE(std::get<NumExpr::Call>(unchecked.value).builtin.resolved());
}

TEST(CompileExpression, IsRepeatableAndKeepsTheSignature) {
  const SealedParameters sealed = make_sealed();
  // Compiled once from a const char* and once from a std::string; both must give equal trees
  // carrying the sealed set's signature.
  const char* text = "pool.price * 2 + sum of @pool.volume:{\"ETH\"} between t=t-days(3) and t";
  Result<CompiledExpression> first = compile_expression(text, sealed);
  Result<CompiledExpression> second = compile_expression(std::string(text), sealed);
  ASSERT_TRUE(first.has_value()) << first.error().full_text();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->tree, second->tree);
  EXPECT_EQ(first->parameter_signature, sealed.signature());
  // The parsed tree differs from the checked one only in its identifiers.
  EXPECT_NE(first->tree, *parse_expression(text));
}

TEST(CompileExpression, ParseErrorsPassThrough) {
  const SealedParameters sealed = make_sealed();
  // A parse error is returned unchanged, with the same full text parse_expression gives.
  Result<CompiledExpression> compiled = compile_expression("1 +", sealed);
  ASSERT_FALSE(compiled.has_value());
  EXPECT_EQ(compiled.error().full_text(), parse_expression("1 +").error().full_text());
}

TEST(CompileExpression, BuiltinOrCustomFunctionsByArity) {
  // min/2 is a built-in, so a custom min/2 registers but is never reached; ln/2 is not.
  const SealedParameters sealed = make_sealed({"function min(a, b) { return 42 }", "function ln(a, b) { return a }"});
  // ln(3) reaches the built-in ln/1 and ln(1, 2) the custom ln/2, so lookup goes by name and arity
  // together.
  EXPECT_TRUE(compile_expression("min(1, 2) + ln(3) + ln(1, 2)", sealed).has_value());
}

// ---- custom function bodies ---------------------------------------------------------------

struct BodyCase {
  const char* text;
  const char* error;  // empty when the function registers
};

class CustomFunctionBodies : public ::testing::TestWithParam<BodyCase> {};

TEST_P(CustomFunctionBodies, CheckWithTheLocalRules) {
  // double is registered by the fixture, so bodies may call it, and registering it again fails.
  Parameters parameters = make_parameters({"function double(x) { return x * 2 }"});
  Result<void> added = add_custom_function(parameters, GetParam().text);
  // An empty expected error means the body must register.
  if (*GetParam().error == '\0') {
    EXPECT_TRUE(added.has_value()) << added.error().full_text();
  } else {
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().full_text(), GetParam().error);
  }
}

// In "x = x + 1" position 20 is the right-hand x, read before any assignment; in "return y", y
// sits at 28. A function cannot call itself, since its own name is not yet registered while its
// body is checked.
INSTANTIATE_TEST_SUITE_P(
    Table, CustomFunctionBodies,
    ::testing::Values(
        BodyCase{"function f(a, b) { s = a + b; if s > 10 { r = 10 } else { r = s }; return r }", ""},
        // Names assigned in the then-branch are locals in the else-branch and after.
        BodyCase{"function f(a) { if a > 1 { y = 1 } else { z = y }; return y + z }", ""},
        BodyCase{"function f(a) { x = x + 1; return x }", "Error parsing field: Unknown field x in 'x' starting at position 20"},
        BodyCase{"function f(a) { return double(a) + pool.price }", ""},
        BodyCase{"function g() { return g() }", "Undefined function g (with 0 arguments)"},
        BodyCase{"function later() { return notyet(1) }", "Undefined function notyet (with 1 arguments)"},
        // The body is checked before the name.
        BodyCase{"function double(x) { return y }", "Error parsing field: Unknown field y in 'y' starting at position 28"},
        BodyCase{"function double(x) { return x }", "Function 'double' already registered"}), ReadableCaseName());

TEST(CustomFunctionBodies, StoresResolvedStatements) {
  Parameters parameters = make_parameters();
  ASSERT_TRUE(add_custom_function(parameters, "function double(x) { return x * 2 }").has_value());
  const CustomFunction* function = parameters.find_custom_function("double");
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(function->args, std::vector<std::string>{"x"});
  ASSERT_EQ(function->statements.size(), 1u);
  // The argument x in the stored body resolves to Local{"x"}, not to a field named x.
  const auto& value = std::get<Statement::Return>(function->statements[0].value).value;
  const auto& left = *std::get<NumExpr::Mul>(value.value).left;
  EXPECT_EQ(std::get<NumExpr::Identifier>(left.value).identifier, Identifier(Identifier::Local{"x"}));
}

// ---- expected data and time range -------------------------------------------------------

struct ExpectedCase {
  const char* text;
  // In these cases the flag is true exactly for fields read through an aggregation.
  std::vector<std::pair<std::string, bool>> data;  // sorted by key
  std::vector<std::string> ranges;                 // sorted
};

class ExpectedFields : public ::testing::TestWithParam<ExpectedCase> {};

TEST_P(ExpectedFields, CollectsFieldsAndWindows) {
  // vol reads pool.volume and twice calls vol twice, so fields reached only through custom calls
  // are collected too.
  const SealedParameters sealed = make_sealed({"function vol() { return pool.volume }",
                                               "function twice() { return vol() + vol() }"});
  Result<CompiledExpression> compiled = compile_expression(GetParam().text, sealed);
  ASSERT_TRUE(compiled.has_value()) << compiled.error().full_text();
  auto data = expected_data(compiled->tree, sealed);
  ASSERT_TRUE(data.has_value());
  std::sort(data->begin(), data->end());
  EXPECT_EQ(*data, GetParam().data);
  std::vector<std::string> ranges = expected_time_range(compiled->tree, sealed);
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges, GetParam().ranges);
}

// "t=t-1/365" prints as DelayedCurrentTime(Days(1)), a bare t as CurrentTime, and numeric bounds
// as ExactTime.
INSTANTIATE_TEST_SUITE_P(
    Table, ExpectedFields,
    ::testing::Values(
        ExpectedCase{"1 + 2", {}, {}},
        ExpectedCase{"current_time + last_update * 2", {}, {}},
        ExpectedCase{"pool.price + alice.pool.price", {{"alice.pool.price", false}, {"pool.price", false}}, {}},
        ExpectedCase{"pool.price + mean of @pool.price between t=t-1/365 and t",
                     {{"pool.price", true}},
                     {"Window { begin: DelayedCurrentTime(Days(1)), end: CurrentTime }"}},
        ExpectedCase{"sum of @pool.price between t=0.5 and last_update + max of pool.x between t=t-weeks(2) and t=t-hours(3)"
                     " + min of pool.volume:{\"ETH\"} between t=t-minutes(4) and t=-1.50",
                     {{"pool.price", true}, {"pool.volume:{token=\"ETH\"}", true}, {"pool.x", true}},
                     {"Window { begin: DelayedCurrentTime(Minutes(4)), end: ExactTime(Normal(-1.50)) }",
                      "Window { begin: DelayedCurrentTime(Weeks(2)), end: DelayedCurrentTime(Hours(3)) }",
                      "Window { begin: ExactTime(Normal(0.5)), end: LastUpdate }"}},
        // A field read only inside a custom function, through a chain of calls.
        ExpectedCase{"twice() + 1", {{"pool.volume", false}}, {}},
        ExpectedCase{"abs(vol()) + mean of @pool.volume between t and t",
                     {{"pool.volume", true}},
                     {"Window { begin: CurrentTime, end: CurrentTime }"}}), ReadableCaseName());

TEST(ExpectedFields, ConditionsAndStatements) {
  const SealedParameters sealed = make_sealed();
  Result<CompiledCondition> compiled = compile_condition("NOT pool.price > 1 OR (true AND last_value of pool.x between t and t = 2)", sealed);
  ASSERT_TRUE(compiled.has_value()) << compiled.error().full_text();
  auto data = expected_data(compiled->tree, sealed);
  ASSERT_TRUE(data.has_value());
  std::sort(data->begin(), data->end());
  // Fields under NOT and inside AND are both collected, pool.x flagged because it is aggregated.
  EXPECT_EQ(*data, (std::vector<std::pair<std::string, bool>>{{"pool.price", false}, {"pool.x", true}}));
}

TEST(ExpectedFields, TwoWindowsOnOneFieldKeepOneAndLogAnError) {
  const SealedParameters sealed = make_sealed();
  Result<CompiledExpression> compiled = compile_expression(
      "mean of @pool.price between t and t + mean of @pool.price between t=t-days(2) and t", sealed);
  ASSERT_TRUE(compiled.has_value());
  // Error-level logging is installed and stdout captured around the call, then logging is removed
  // so later tests see no logger.
  install_logging(*LogFilter::parse("error"), false);
  ::testing::internal::CaptureStdout();
  std::vector<std::string> ranges = expected_time_range(compiled->tree, sealed);
  const std::string logged = ::testing::internal::GetCapturedStdout();
  install_logging(std::nullopt, false);
  ASSERT_EQ(ranges.size(), 1u);
  // Which of the two windows is kept is not fixed, only that exactly one is.
  EXPECT_TRUE(ranges[0] == "Window { begin: CurrentTime, end: CurrentTime }" ||
              ranges[0] == "Window { begin: DelayedCurrentTime(Days(2)), end: CurrentTime }")
      << ranges[0];
  EXPECT_NE(logged.find("Naive implementation of CollectSimulatorFields::into_vec may need update"), std::string::npos)
      << logged;
  EXPECT_NE(logged.find("ERROR"), std::string::npos) << logged;
}

TEST(ExpectedFields, EqualWindowsCountOnce) {
  const SealedParameters sealed = make_sealed();
  Result<CompiledExpression> compiled = compile_expression(
      "mean of @pool.price between t=t-1/365 and t + sum of @pool.price between t=t-days(1) and t", sealed);
  ASSERT_TRUE(compiled.has_value());
  // Through the collector itself: t-1/365 and t-days(1) give the same window, stored once under
  // the single field.
  CollectSimulatorFields collector(sealed.parameters());
  collector.collect(compiled->tree);
  ASSERT_EQ(collector.fields().size(), 1u);
  EXPECT_EQ(collector.fields().begin()->second.size(), 1u);
}

TEST(ExpectedFields, CallChainsAreWalkedOncePerFunction) {
  // Each function calls the previous one twice: following every call would take 2^40 walks.
  std::vector<std::string> functions = {"function f0() { return pool.price }"};
  // f40 expands to 2^40 calls of f0, so this finishes only if each function is walked once.
  for (int i = 1; i <= 40; ++i)
    functions.push_back("function f" + std::to_string(i) + "() { return f" + std::to_string(i - 1) + "() + f" +
                        std::to_string(i - 1) + "() }");
  const SealedParameters sealed = make_sealed(functions);
  Result<CompiledExpression> compiled = compile_expression("f40()", sealed);
  ASSERT_TRUE(compiled.has_value());
  auto data = expected_data(compiled->tree, sealed);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(*data, (std::vector<std::pair<std::string, bool>>{{"pool.price", false}}));
}

TEST(ExpectedFields, ProtocolMissingFromOtherParametersIsAnError) {
  const SealedParameters with_pool = make_sealed();
  // Built with false, this set shares the first one's signature, yet expected_data fails on a tree
  // compiled against the first, so a matching signature alone does not make the fields resolve.
  const SealedParameters without_pool = make_sealed({}, false);
  ASSERT_EQ(with_pool.signature(), without_pool.signature());
  Result<CompiledExpression> compiled = compile_expression("pool.price", with_pool);
  ASSERT_TRUE(compiled.has_value());
  EXPECT_FALSE(expected_data(compiled->tree, without_pool).has_value());
}

}  // namespace
}  // namespace vorelm
