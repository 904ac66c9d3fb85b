/*
 * Tests how compiled expressions and conditions are evaluated against the fixture's sealed
 * parameters and a FakeDataSource. It covers arithmetic, NaN and error propagation, custom
 * functions and their locals, short-circuit conditions, time fields and window bounds,
 * aggregations, field slots and the nesting limit. The Evaluation helper compiles text, builds a
 * fresh EvaluationContext from its mutable clock fields and data, and evaluates with an empty
 * LocalVariables on each call. text_of turns values and errors alike into text, so one table
 * column can hold either, and several tests inspect data.requests to check what the evaluator read
 * and in which order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/collect_simulator_fields.h"
#include "analysis/compile.h"
#include "case_names.h"
#include "eval/evaluator.h"
#include "eval/field_slots.h"
#include "evaluation_fixture.h"
#include "language/parser.h"

namespace vorelm {
namespace {

using evaluation_test::FakeDataSource;
using evaluation_test::instant;
using evaluation_test::kStart;
using evaluation_test::make_sealed;

// Seconds in one day; 365 of them make the year that time fields are measured in.
constexpr int64_t kDay = 86'400;

// Adds whole seconds and keeps the nanoseconds as they are, with no normalisation.
UtcInstant plus_seconds(UtcInstant t, int64_t seconds) { return UtcInstant{t.seconds + seconds, t.nanos}; }

// The current time of most cases: ten days after the start date.
const UtcInstant kNow = plus_seconds(kStart, 10 * kDay);

// Offsets are seconds relative to kNow, so {-kDay, 4} is the value 4 one day before now;
// make_series's result is dereferenced unchecked.
TimeSeries series(std::vector<std::pair<int64_t, double>> points) {
  std::vector<UtcInstant> times;
  std::vector<double> values;
  for (auto [offset, value] : points) {
    times.push_back(plus_seconds(kNow, offset));
    values.push_back(value);
  }
  return *make_series(std::move(times), std::move(values), std::nullopt);
}

// Keeps the written form, so number("1.50") prints back as 1.50 and not 1.5.
Number number(const char* text) { return *Number::from_text(text); }

// Compiles and evaluates against the fixture's parameters and data.
class Evaluation {
 public:
  // Each Evaluation seals its own parameters with the given custom functions, so tests never share
  // registry state.
  explicit Evaluation(std::vector<std::string> functions = {}) : sealed(make_sealed(functions)) {}

  // Built anew on each call, so changing now or last_update between evaluations takes effect; no
  // slots are set, so requests carry the default slot.
  EvaluationContext context() { return EvaluationContext{data, sealed, kStart, now, last_update}; }

  Result<Number> number_of(const std::string& text) {
    Result<CompiledExpression> compiled = compile_expression(text, sealed);
    // A compile failure throws rather than returning, so the results compared are only ever
    // evaluation results.
    if (!compiled) throw std::runtime_error("compile: " + compiled.error().full_text());
    return evaluate(compiled->tree);
  }
  // Takes a tree directly, for hand-built trees that no source text can produce.
  Result<Number> evaluate(const NumExpr& tree) {
    EvaluationContext ctx = context();
    LocalVariables locals;
    return evaluate_number(tree, ctx, locals);
  }
  Result<bool> truth_of(const std::string& text) {
    Result<CompiledCondition> compiled = compile_condition(text, sealed);
    if (!compiled) throw std::runtime_error("compile: " + compiled.error().full_text());
    EvaluationContext ctx = context();
    LocalVariables locals;
    return evaluate_condition(compiled->tree, ctx, locals);
  }

  SealedParameters sealed;
  FakeDataSource data;
  UtcInstant now = kNow;
  std::optional<UtcInstant> last_update;
};

std::string text_of(const Result<Number>& result) {
  // Errors become "error: " plus their full text, including any context chain.
  return result ? result->to_string() : "error: " + result.error().full_text();
}

// ---- arithmetic, calls, locals ------------------------------------------------------------

struct ValueCase {
  const char* text;
  const char* expected;  // the Number's text, or "error: " + the error's full text
};

class NumberValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(NumberValues, Evaluate) {
  // min and ln share names with built-ins; same repeats a parameter; g assigns y only on one
  // branch; noreturn's else branch is empty; outer calls another custom function.
  Evaluation evaluation({"function double(x) { return x * 2 }",
                         "function f(a, b) { s = a + b; if s > 10 { r = 10 } else { r = s }; return r }",
                         "function g(a) { if a > 0 { y = a } else { z = a }; return y }",
                         "function noreturn(a) { if a > 1 { return 1 } else { } }",
                         "function min(a, b) { return 42 }", "function ln(a, b) { return a - b }",
                         "function same(a, a) { return a }", "function outer(a) { b = double(a); return b + a }"});
  // pool.price is 2.5, pool.x is NaN, pool.volume reads as an error and pool.missing is absent.
  evaluation.data.entries = {{"pool.price", number("2.5")},
                             {"pool.x", Number::nan()},
                             {"pool.volume", FakeDataSource::Entry(Error("volume is broken"))}};
  EXPECT_EQ(text_of(evaluation.number_of(GetParam().text)), GetParam().expected) << GetParam().text;
}

// Worked cases: 2 ** 3 ** 2 groups to the right, 2^9 = 512, while 1 - 2 - 3 groups to the left.
// f(8, 9) has s = 17 > 10, so r = 10. outer(2) is double(2) + 2 = 6. ln(5, 2) has two arguments,
// so the custom ln runs and gives 3. same(1, 2) gives 2, so the later binding of a repeated
// parameter wins. max(pool.x, 1) shows the scalar max passing NaN on.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberValues,
    ::testing::Values(
        ValueCase{"1.50", "1.50"}, ValueCase{"1/0", "NaN"}, ValueCase{"0^-1", "0"}, ValueCase{"0^0", "1"},
        ValueCase{"2^40", "1099511627776"}, ValueCase{"2 ** 3 ** 2", "512"}, ValueCase{"1 - 2 - 3", "-4"},
        ValueCase{"pool.price * 2", "5.0"},
        // NaN propagates, and the right operand is still evaluated after a NaN.
        ValueCase{"pool.x + 1", "NaN"}, ValueCase{"1 / pool.x", "NaN"},
        ValueCase{"pool.x + pool.missing", "error: Undefined key 'pool.missing'"},
        ValueCase{"pool.x * pool.volume", "error: volume is broken"},
        ValueCase{"double(pool.price)", "5.0"}, ValueCase{"f(3, 4)", "7"}, ValueCase{"f(8, 9)", "10"},
        ValueCase{"outer(2)", "6"}, ValueCase{"g(1)", "1"},
        ValueCase{"g(-1)", "error: Undefined local variable 'y'"},
        ValueCase{"noreturn(0)", "error: No return on path"}, ValueCase{"noreturn(2)", "1"},
        // A built-in wins over a custom function of the same name and arity.
        ValueCase{"min(1.0, 1.00)", "1.0"}, ValueCase{"ln(5, 2)", "3"}, ValueCase{"same(1, 2)", "2"},
        ValueCase{"max(pool.x, 1)", "NaN"}, ValueCase{"abs(-0.50)", "0.50"}), ReadableCaseName());

TEST(NumberValues, FractionalPowers) {
  Evaluation evaluation;
  // A negative base with exponent 1/3 gives the real cube root -2 rather than NaN.
  const Result<Number> cube_root = evaluation.number_of("(-8)^(1/3)");
  ASSERT_TRUE(cube_root && cube_root->is_normal());
  // Compared within a tolerance rather than as text.
  EXPECT_NEAR(cube_root->to_double(), -2.0, 1e-12);
  const Result<Number> root_two = evaluation.number_of("2^0.5");
  ASSERT_TRUE(root_two && root_two->is_normal());
  EXPECT_NEAR(root_two->to_double(), 1.4142135623730951, 1e-15);
}

TEST(NumberValues, ErrorsPassThroughUnchanged) {
  Evaluation evaluation;
  // The stored error already carries one context layer.
  evaluation.data.entries = {{"pool.price", FakeDataSource::Entry(Error("inner").context("While building timeseries"))}};
  const Result<Number> result = evaluation.number_of("1 + pool.price");
  ASSERT_FALSE(result.has_value());
  // The addition adds no context of its own: the error reaches the caller exactly as the data
  // source returned it.
  EXPECT_EQ(result.error().full_text(), "While building timeseries\n\nCaused by:\n    inner");
}

// Trees no text produces: Ne, Call1, calls that do not match, unknown metric names.
TEST(HandBuiltTrees, CallsThatNoLongerMatchFailAtRunTime) {
  Evaluation evaluation({"function double(x) { return x * 2 }"});
  // double takes one argument; this call passes two and fails at evaluation time, with the
  // argument count in the message.
  NumExpr call = NumExpr::Call{"double", {NumExpr::Literal{number("1")}, NumExpr::Literal{number("2")}}, {}, {}};
  EXPECT_EQ(text_of(evaluation.evaluate(call)), "error: Undefined function double (with 2 arguments)");
  // With a single argument, ln resolves to the built-in, and ln(1) is 0.
  NumExpr one = NumExpr::Call{"ln", {NumExpr::Literal{number("1")}}, {}, {}};
  EXPECT_EQ(text_of(evaluation.evaluate(one)), "0");
}

// ---- conditions ---------------------------------------------------------------------------

struct TruthCase {
  const char* text;
  const char* expected;  // "true", "false" or "error: ..."
};

class ConditionValues : public ::testing::TestWithParam<TruthCase> {};

TEST_P(ConditionValues, Evaluate) {
  Evaluation evaluation;
  // pool.price is 1.0 and pool.x is NaN.
  evaluation.data.entries = {{"pool.price", number("1.0")}, {"pool.x", Number::nan()}};
  const Result<bool> result = evaluation.truth_of(GetParam().text);
  // Flattened to text so that a value and an error fit the same expected column.
  const std::string text = result ? (*result ? "true" : "false") : "error: " + result.error().full_text();
  EXPECT_EQ(text, GetParam().expected) << GetParam().text;
}

// "pool.price = 1.00" is true because equality compares values, not written forms.
INSTANTIATE_TEST_SUITE_P(
    Table, ConditionValues,
    ::testing::Values(TruthCase{"pool.price = 1.00", "true"}, TruthCase{"pool.price < 1", "false"},
                      TruthCase{"pool.price <= 1", "true"}, TruthCase{"pool.price >= 2", "false"},
                      TruthCase{"pool.price > 0.99", "true"},
                      // Every comparison with NaN is false, so its negation is true.
                      TruthCase{"pool.x < 1", "false"}, TruthCase{"pool.x = pool.x", "false"},
                      TruthCase{"pool.x >= 1", "false"}, TruthCase{"NOT pool.x < 1", "true"},
                      // And/Or stop early; errors of the right side only when it runs.
                      TruthCase{"1 = 2 AND pool.missing = 1", "false"}, TruthCase{"1 = 1 OR pool.missing = 1", "true"},
                      TruthCase{"1 = 1 AND pool.missing = 1", "error: Undefined key 'pool.missing'"},
                      TruthCase{"pool.x = 1 OR pool.missing = 1", "error: Undefined key 'pool.missing'"},
                      TruthCase{"pool.x < pool.missing", "error: Undefined key 'pool.missing'"},
                      TruthCase{"NOT (true AND false)", "true"}), ReadableCaseName());

// Ne is built by hand because no text produces it. Unlike the other comparisons it is true
// whenever NaN is involved, while 1 and 1.00 count as equal.
TEST(ConditionValues, NotEqualIsTrueWithNaN) {
  Evaluation evaluation;
  struct Case {
    Number left, right;
    bool expected;
  };
  for (const Case& c : {Case{Number::nan(), number("1"), true}, Case{number("1"), Number::nan(), true},
                        Case{Number::nan(), Number::nan(), true}, Case{number("1"), number("1.00"), false},
                        Case{number("1"), number("2"), true}}) {
    BoolExpr ne = BoolExpr::Ne{NumExpr::Literal{c.left}, NumExpr::Literal{c.right}};
    EvaluationContext ctx = evaluation.context();
    LocalVariables locals;
    const Result<bool> result = evaluate_condition(ne, ctx, locals);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.expected) << c.left.to_string() << " != " << c.right.to_string();
  }
}

// ---- times ----------------------------------------------------------------------------------

TEST(Times, GlobalFieldsAreYearsFromTheStartDate) {
  Evaluation evaluation;
  // 365 days after the start is exactly one year.
  evaluation.now = plus_seconds(kStart, 365 * kDay);
  EXPECT_EQ(text_of(evaluation.number_of("current_time")), "1");
  // With no last_update in the context, last_update evaluates to 0.
  EXPECT_EQ(text_of(evaluation.number_of("last_update")), "0");
  evaluation.last_update = plus_seconds(kStart, kDay);
  // One day after the start is 1/365 of a year.
  EXPECT_EQ(*evaluation.number_of("last_update"), Number::from_double(1.0 / 365));
  // Whole milliseconds, truncated toward zero, also before the start date.
  evaluation.now = UtcInstant{kStart.seconds - 1, 999'999'999};
  EXPECT_EQ(*evaluation.number_of("current_time"), Number::from_double(0.0));
  evaluation.now = UtcInstant{kStart.seconds - 1, 0};
  // Minus one second is -1000 ms divided by 31,536,000,000 ms, the length of a 365-day year.
  EXPECT_EQ(*evaluation.number_of("current_time"), Number::from_double(-1000.0 / 31'536'000'000.0));
  // The data source is never asked for the clock.
  EXPECT_TRUE(evaluation.data.requests.empty());
}

struct BoundCase {
  const char* window;  // "between <window>"
  std::optional<UtcInstant> begin;  // empty when the bound cannot be computed
};

class WindowBounds : public ::testing::TestWithParam<BoundCase> {};

// Compiles "sum of @pool.price between <window> and t" and resolves only the window's begin bound.
TEST_P(WindowBounds, Resolve) {
  Evaluation evaluation;
  Result<CompiledExpression> compiled =
      compile_expression(std::string("sum of @pool.price between ") + GetParam().window + " and t", evaluation.sealed);
  ASSERT_TRUE(compiled.has_value()) << compiled.error().full_text();
  const auto& aggregation = std::get<NumExpr::Aggregation>(compiled->tree.value);
  EvaluationContext ctx = evaluation.context();
  const Result<UtcInstant> begin = resolve_bound(aggregation.window.begin, ctx);
  if (GetParam().begin) {
    ASSERT_TRUE(begin.has_value()) << begin.error().full_text();
    EXPECT_EQ(*begin, *GetParam().begin);
  } else {
    ASSERT_FALSE(begin.has_value());
    // Only the message's content is checked, not its exact text.
    EXPECT_NE(begin.error().message().find("outside the representable time range"), std::string::npos);
  }
}

// t=1 is one 365-day year after the start, and t=-0.5 is half a year before it. t=t-1/365 is one
// day before now. The last four bounds overflow or fall outside the representable time range.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowBounds,
    ::testing::Values(BoundCase{"t", kNow}, BoundCase{"last_update", kStart}, BoundCase{"t=0", kStart},
                      BoundCase{"t=1", plus_seconds(kStart, 365 * kDay)},
                      BoundCase{"t=-0.5", UtcInstant{kStart.seconds - 365 * kDay / 2, 0}},
                      BoundCase{"t=t-1/365", plus_seconds(kNow, -kDay)},
                      BoundCase{"t=t-weeks(2)", plus_seconds(kNow, -14 * kDay)},
                      BoundCase{"t=t-hours(5)", plus_seconds(kNow, -5 * 3600)},
                      BoundCase{"t=t-minutes(7)", plus_seconds(kNow, -7 * 60)},
                      // Far outside any date: an error rather than a wrong instant.
                      BoundCase{"t=t-weeks(9223372036854775807)", std::nullopt},
                      BoundCase{"t=t-minutes(9223372036854775807)", std::nullopt},
                      BoundCase{"t=10000000000", std::nullopt}, BoundCase{"t=-10000000000", std::nullopt}), ReadableCaseName());

TEST(WindowBounds, NaNTimeIsTheStartDateAndLastUpdateIsUsedWhenGiven) {
  Evaluation evaluation;
  evaluation.last_update = plus_seconds(kStart, 3 * kDay);
  EvaluationContext ctx = evaluation.context();
  // A NaN exact time resolves to the start date, and LastUpdate resolves to the context's
  // last_update.
  EXPECT_EQ(*resolve_bound(BoundExpr::ExactTime{Number::nan()}, ctx), kStart);
  EXPECT_EQ(*resolve_bound(BoundExpr::LastUpdate{}, ctx), *evaluation.last_update);
}

// ---- aggregations ---------------------------------------------------------------------------

class Aggregations : public ::testing::TestWithParam<ValueCase> {};

TEST_P(Aggregations, Evaluate) {
  Evaluation evaluation;
  // pool.price holds 1, 2, 4 and 8 on the last four days; pool.volume is an instant Number, not a
  // series.
  evaluation.data.entries = {
      {"pool.price", series({{-3 * kDay, 1}, {-2 * kDay, 2}, {-kDay, 4}, {0, 8}})},
      // Two points a day and a half apart: daily resampling interpolates between them.
      {"pool.x", series({{-2 * kDay - kDay / 2, 100}, {0, 50}})},
      {"pool.volume", number("3")}};
  EXPECT_EQ(text_of(evaluation.number_of(GetParam().text)), GetParam().expected) << GetParam().text;
}

// Worked sums: t-2d to t takes 2 + 4 + 8 = 14, and t-2d to t-1d takes 2 + 4 = 6. return is 8/1 - 1
// = 7. The empty window sums to -0 and its mean is NaN. In the last case the missing-data error is
// reported, not the out-of-range bound.
INSTANTIATE_TEST_SUITE_P(
    Table, Aggregations,
    ::testing::Values(
        // Both ends of the window are included.
        ValueCase{"sum of @pool.price between t=t-days(2) and t", "14"},
        ValueCase{"sum of @pool.price between t=t-days(2) and t=t-days(1)", "6"},
        ValueCase{"last_value of @pool.price between t=t-days(3) and t=t-hours(1)", "4"},
        ValueCase{"return of @pool.price between t=t-days(3) and t", "7"},
        // A window whose begin is after its end selects nothing.
        ValueCase{"sum of @pool.price between t and t=t-days(1)", "-0"},
        ValueCase{"mean of @pool.price between t and t=t-days(1)", "NaN"},
        ValueCase{"2 * max of @pool.price between t=0 and t", "16"},
        // Daily functions see the series resampled to one day, anchored at its first
        // point: 100, 80, 60, so the drawdown is -0.4 (not -0.5 of the raw points).
        ValueCase{"max_drawdown of @pool.x between t=0 and t", "-0.4"},
        ValueCase{"ewma of @pool.x between t=0 and t", "error: function ewma not yet implemented"},
        // Data errors come first.
        ValueCase{"ewma of @pool.missing between t=0 and t", "error: Undefined key 'pool.missing'"},
        ValueCase{"mean of @pool.volume between t=0 and t", "error: Cannot extract timeseries on key pool.volume"},
        ValueCase{"mean of @pool.missing between t=t-weeks(9223372036854775807) and t",
                  "error: Undefined key 'pool.missing'"}), ReadableCaseName());

TEST(Aggregations, UnknownFunctionsFailBeforeAnyDataIsRead) {
  Evaluation evaluation;
  NumExpr tree = compile_expression("mean of @pool.price between t and t", evaluation.sealed)->tree;
  auto& aggregation = std::get<NumExpr::Aggregation>(tree.value);
  // Changing the name after compiling gives a tree that compile_expression would refuse, like one
  // read back from storage.
  aggregation.function = "nosuch";
  resolve_builtins(aggregation);  // as a stored tree read back would be
  EXPECT_EQ(text_of(evaluation.evaluate(tree)), "error: Undefined metric function 'nosuch'");
  // No request was recorded, so the name is checked before any data is fetched.
  EXPECT_TRUE(evaluation.data.requests.empty());
}

TEST(Aggregations, MappedSeries) {
  Evaluation evaluation;
  // Values -1.5, 2 and -4; the window from t-1d to t keeps only 2 and -4.
  evaluation.data.entries = {{"pool.price", series({{-2 * kDay, -1.5}, {-kDay, 2}, {0, -4}})}};
  NumExpr tree = compile_expression("sum of @pool.price between t=t-days(1) and t", evaluation.sealed)->tree;
  auto& aggregation = std::get<NumExpr::Aggregation>(tree.value);
  const Identifier field = std::get<VecExpr::Identifier>(aggregation.series->value).identifier;

  // Each changed tree resolved as a stored tree read back would be.
  aggregation.series = VecExpr(VecExpr::Call1{"abs", field, {}});
  resolve_builtins(aggregation);
  // abs maps the kept points to 2 and 4, which sum to 6.
  EXPECT_EQ(text_of(evaluation.evaluate(tree)), "6");
  aggregation.series = VecExpr(VecExpr::Call1{"min", field, {}});
  resolve_builtins(aggregation);
  // min has no one-argument scalar form, so the mapped series cannot be built.
  EXPECT_EQ(text_of(evaluation.evaluate(tree)), "error: Undefined scalar function 'min' (with 1 arguments)");
  // A NaN value maps to NaN (ln of a negative number).
  aggregation.series = VecExpr(VecExpr::Call1{"ln", field, {}});
  aggregation.function = "max";
  resolve_builtins(aggregation);
  const Result<Number> largest = evaluation.evaluate(tree);
  ASSERT_TRUE(largest && largest->is_normal());
  // ln maps 2 and -4 to ln 2 and NaN, and the aggregated max returns ln 2, so here the NaN does
  // not become the result, unlike scalar max(pool.x, 1).
  EXPECT_NEAR(largest->to_double(), std::log(2.0), 1e-15);
}

TEST(Aggregations, OnlyNonDailyFunctionsPassTheWindowToTheDataSource) {
  Evaluation evaluation;
  evaluation.data.entries = {{"pool.price", series({{-kDay, 1}, {0, 2}})}};
  ASSERT_TRUE(evaluation.number_of("mean of @pool.price between t=t-days(1) and t").has_value());
  ASSERT_TRUE(evaluation.number_of("volatility of @pool.price between t=t-days(1) and t").has_value());
  ASSERT_EQ(evaluation.data.requests.size(), 2u);
  ASSERT_TRUE(evaluation.data.requests[0].window.has_value());
  // mean receives the window's resolved bounds, one day before now to now.
  EXPECT_EQ(evaluation.data.requests[0].window->begin, plus_seconds(kNow, -kDay));
  EXPECT_EQ(evaluation.data.requests[0].window->end, kNow);
  // volatility is asked for the series with no window at all.
  EXPECT_FALSE(evaluation.data.requests[1].window.has_value());
}

// ---- custom functions, slots, limits -------------------------------------------------------

TEST(CallCustomFunction, BindsArgumentsInAFreshTable) {
  // c is a local of f, used to check that function tables stay separate.
  Evaluation evaluation({"function f(a, b) { c = a - b; return c }"});
  const CustomFunction* function = evaluation.sealed.parameters().find_custom_function("f");
  ASSERT_NE(function, nullptr);
  EvaluationContext ctx = evaluation.context();
  const Number arguments[] = {number("5"), number("3")};
  // Called directly with an argument array: 5 - 3 = 2.
  EXPECT_EQ(text_of(call_custom_function(*function, arguments, ctx)), "2");
  // The caller's table is not visible inside the function, nor is the callee's outside.
  LocalVariables locals;
  locals.set("c", number("100"));
  NumExpr call = NumExpr::Call{"f", {NumExpr::Literal{number("1")}, NumExpr::Literal{number("1")}}, {}, {}};
  // 1 - 1 = 0 evaluates in its own table, while the caller's c stays 100 and the parameter a never
  // leaks out.
  ASSERT_EQ(text_of(evaluate_number(call, ctx, locals)), "0");
  EXPECT_EQ(locals.find("c")->to_string(), "100");
  EXPECT_EQ(locals.find("a"), nullptr);
}

TEST(FieldSlots, DataSourceReceivesStableSlotsWithTheKeys) {
  // The positional form "ETH" becomes the key pool.volume:{token="ETH"}, which is where the data
  // below is stored.
  Evaluation evaluation({"function vol() { return pool.volume:{\"ETH\"} }"});
  evaluation.data.entries = {{"pool.price", number("2")},
                             {"pool.volume:{token=\"ETH\"}", number("3")},
                             {"alice.pool.price", series({{0, 5}})}};
  Result<CompiledExpression> compiled = compile_expression(
      "pool.price * vol() + pool.price + sum of @alice.pool.price between t and t", evaluation.sealed);
  ASSERT_TRUE(compiled.has_value());
  const FieldSlots slots = build_field_slots(compiled->tree, evaluation.sealed);
  // Three distinct fields: pool.price, pool.volume with ETH read inside vol(), and
  // alice.pool.price, so slots also cover fields read by called functions.
  ASSERT_EQ(slots.size(), 3u);

  EvaluationContext ctx = evaluation.context();
  // With slots set, each request carries the slot of its field.
  ctx.slots = &slots;
  LocalVariables locals;
  // 2 * 3 + 2 + 5 = 13.
  ASSERT_EQ(text_of(evaluate_number(compiled->tree, ctx, locals)), "13");
  const auto& requests = evaluation.data.requests;
  // Four reads in order: price, volume, price again, then alice's series.
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& request : requests) {
    ASSERT_LT(request.slot, slots.size()) << request.key;
    EXPECT_EQ(*slots.key(request.slot), request.key);
  }
  // Both reads of pool.price share one slot.
  EXPECT_EQ(requests[0].slot, requests[2].slot);
  EXPECT_NE(requests[0].slot, requests[1].slot);
}

TEST(FieldSlots, ProtocolMissingFromTheEvaluationParametersIsAnOrdinaryError) {
  const SealedParameters with_pool = make_sealed();
  // Compiled with pool but evaluated without it, so the field names a protocol the evaluation
  // parameters lack.
  const SealedParameters without_pool = make_sealed({}, false);
  Result<CompiledCondition> condition = compile_condition("1 = 2 AND pool.price > 1", with_pool);
  Result<CompiledExpression> expression = compile_expression("pool.price + 1", with_pool);
  ASSERT_TRUE(condition && expression);

  FakeDataSource data;
  data.entries = {{"pool.price", number("1")}};
  // The result is checked both without slots and with slots built against the pool-less
  // parameters.
  for (bool with_slots : {false, true}) {
    const FieldSlots slots = build_field_slots(expression->tree, without_pool);
    EvaluationContext ctx{data, without_pool, kStart, kNow, std::nullopt, with_slots ? &slots : nullptr};
    LocalVariables locals;
    const Result<Number> result = evaluate_number(expression->tree, ctx, locals);
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().message().empty());
    // A field that is never read does not matter.
    const Result<bool> unread = evaluate_condition(condition->tree, ctx, locals);
    ASSERT_TRUE(unread.has_value());
    EXPECT_FALSE(*unread);
  }
  // No failing read ever reached the data source.
  EXPECT_TRUE(data.requests.empty());
}

TEST(EvaluationLimits, DeepCustomFunctionChainsEndWithAnError) {
  // f0 returns x, and each fi returns f(i-1)(x) + 1, so fi(1) = i + 1.
  std::vector<std::string> functions = {"function f0(x) { return x }"};
  for (int i = 1; i <= 1500; ++i)
    functions.push_back("function f" + std::to_string(i) + "(x) { return f" + std::to_string(i - 1) + "(x) + 1 }");
  Evaluation evaluation(functions);
  // Depth 100 is within the limit: 100 + 1 = 101.
  EXPECT_EQ(text_of(evaluation.number_of("f100(1)")), "101");
  const Result<Number> deep = evaluation.number_of("f1500(1)");
  ASSERT_FALSE(deep.has_value());
  // Depth 1500 exceeds the nesting limit and ends in an error whose message says it is nested too
  // deeply.
  EXPECT_NE(deep.error().message().find("nested too deeply"), std::string::npos) << deep.error().message();
}

}  // namespace
}  // namespace vorelm
