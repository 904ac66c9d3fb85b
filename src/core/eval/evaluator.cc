/*
 * Evaluates trees at one instant: evaluate_number and evaluate_condition walk a NumExpr or
 * BoolExpr recursively, each node under a DepthGuard that counts depth in the context and stops
 * the walk on a nesting, stack or interruption error. Fields are read through the context's data
 * source under a FieldRef taken from the FieldSlots table or composed through the registry, while
 * global fields are computed from the context's instants. Aggregations resolve their window bounds
 * to instants and leave the reduction to the data source, daily functions reading the one-day
 * resampled series. Custom functions run their statements over a fresh LocalVariables table and
 * fail when no statement returns. Errors travel through Result; an unresolved identifier or a
 * wrong custom-function argument count calls internal_failure instead.
 */
#include "eval/evaluator.h"

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

#include "eval/depth_guard.h"
#include "eval/field_slots.h"
#include "eval/metric_functions.h"
#include "eval/scalar_functions.h"
#include "eval/time_series.h"
#include "fields/builtin/global_field_parser.h"
#include "language/debug_text.h"
#include "params/sealed_parameters.h"

namespace vorelm {

// ---- messages ---------------------------------------------------------------------------

Error undefined_function_error(std::string_view name, size_t argument_count) {
  // For example a call f(1, 2) with no function of that name and count gives "Undefined function f
  // (with 2 arguments)".
  return Error("Undefined function " + std::string(name) + " (with " + std::to_string(argument_count) +
               " arguments)");
}

Error undefined_local_variable_error(std::string_view name) {
  return Error("Undefined local variable '" + std::string(name) + "'");
}

Error no_return_error() { return Error("No return on path"); }

// The limit counts expression nodes and custom-function calls together, as DepthGuard increments
// the same depth for both.
Error evaluation_nesting_error() {
  return Error("Evaluation nested too deeply: more than " + std::to_string(kMaxEvaluationDepth) +
               " levels of expressions and custom function calls");
}

namespace {

// `bound` is the debug text of the bound expression that could not become an instant.
Error bound_out_of_range_error(std::string_view bound) {
  return Error("The window bound " + std::string(bound) + " lies outside the representable time range");
}

// A year of exactly 365 days: 365 × 86,400,000 ms = 31,536,000,000, with no leap days.
constexpr int64_t kMillisPerYear = 31'536'000'000;
constexpr int64_t kNanosPerMilli = 1'000'000;

// nullptr for any field that is not a global one, which context_field_value relies on.
const GlobalField* global_field_of(const SimulationField& field) { return field.field().as<GlobalField>(); }

// Runs `use` with the field's reference for the data source.
template <class Use>
auto with_field_ref(const SimulationField& field, const EvaluationContext& context, Use&& use)
    -> decltype(use(FieldRef{})) {
  // When no slot is found, the FieldRef's key views this string, so the ref is valid only during
  // `use`.
  std::string key;
  return use(VORELM_TRY(field_ref(field, context, key)));
}

Result<Number> instant_value(const SimulationField& field, EvaluationContext& context) {
  // Global fields are answered from the context's instants and never reach the data source.
  if (std::optional<Number> value = context_field_value(field, context)) return *value;
  return with_field_ref(field, context, [&](const FieldRef& ref) { return context.timeseries.instant_value(ref); });
}

const SimulationField& series_field(const Identifier& identifier) {
  const auto* field = std::get_if<Identifier::Field>(&identifier.value);
  // An aggregated series must already be a resolved field identifier; anything else means the tree
  // was never checked.
  if (field == nullptr) internal_failure("Aggregated series must be a resolved simulator field");
  return field->field;
}

// Data errors come before a bound that cannot be resolved.
Result<double> plain_aggregation(const SeriesFunction& function, ScalarFunction mapping, const FieldRef& field,
                                 const NumExpr::Aggregation& node, EvaluationContext& context) {
  // Both bounds are resolved before either error is returned: when one fails, the whole series is
  // still decoded so that a data error (missing key, wrong type) wins over the bound's; only if
  // decoding succeeds is the bound error returned, begin's before end's.
  const Result<UtcInstant> begin = resolve_bound(node.window.begin, context);
  const Result<UtcInstant> end = resolve_bound(node.window.end, context);
  if (!begin || !end) {
    VORELM_TRY(context.timeseries.series_value(field, std::nullopt));
    return Unexpected(!begin ? begin.error() : end.error());
  }
  // The node's address is the site, so a source can keep per-node work from one evaluation to the
  // next.
  return context.timeseries.reduce_window(field, mapping, SeriesWindow{*begin, *end}, function, &node);
}

// A daily function reads the series resampled to one day, cut to the window.
Result<double> daily_aggregation(const SeriesFunction& function, ScalarFunction mapping, const FieldRef& field,
                                 const NumExpr::Aggregation& node, EvaluationContext& context) {
  // The daily series is read before the bounds, so its errors also come first; the bounds then cut
  // it with slice_view.
  const SeriesView daily = VORELM_TRY(context.timeseries.daily_series(field, mapping));
  const UtcInstant begin = VORELM_TRY(resolve_bound(node.window.begin, context));
  const UtcInstant end = VORELM_TRY(resolve_bound(node.window.end, context));
  const SeriesView window = VORELM_TRY(slice_view(daily, begin, end));
  return function.daily_kernel(window);
}

Result<Number> evaluate_aggregation(const NumExpr::Aggregation& node, EvaluationContext& context) {
  // A builtin index from resolve_builtins skips the name lookup; an unresolved name is looked up
  // on every evaluation.
  const SeriesFunction function =
      node.builtin.resolved() ? series_function_at(node.builtin) : VORELM_TRY(lookup_series_function(node.function));

  const SimulationField* field = nullptr;
  ScalarFunction mapping = nullptr;
  // The series is either a plain field or a one-argument call on a field, whose function becomes
  // the mapping applied to every value before reducing.
  if (const auto* plain = std::get_if<VecExpr::Identifier>(&node.series->value)) {
    field = &series_field(plain->identifier);
  } else {
    const auto& call = std::get<VecExpr::Call1>(node.series->value);
    mapping = call.builtin.resolved() ? scalar_function_at(call.builtin).function
                                      : VORELM_TRY(lookup_scalar_function(call.name, 1)).function;
    field = &series_field(call.argument);
  }

  const double result = VORELM_TRY(with_field_ref(*field, context, [&](const FieldRef& ref) {
    return function.daily ? daily_aggregation(function, mapping, ref, node, context)
                          : plain_aggregation(function, mapping, ref, node, context);
  }));
  // The aggregation computes in doubles; only the final value becomes a Number.
  return Number::from_double(result);
}

// Arguments are few: up to four live on the stack.
class ArgumentBuffer {
 public:
  // count_ picks the storage: up to four arguments use inline_, more use heap_, sized to the
  // count.
  explicit ArgumentBuffer(size_t count) : count_(count) {
    if (count > inline_.size()) heap_.resize(count);
  }
  Number& operator[](size_t i) { return count_ > inline_.size() ? heap_[i] : inline_[i]; }
  std::span<const Number> span() const {
    // The inline span is cut to count_, so the unused slots of inline_ are not passed to the
    // function.
    return count_ > inline_.size() ? std::span<const Number>(heap_) : std::span<const Number>(inline_.data(), count_);
  }

 private:
  size_t count_;
  std::array<Number, 4> inline_;
  std::vector<Number> heap_;
};

Result<Number> evaluate_call(const NumExpr::Call& node, EvaluationContext& context, LocalVariables& locals) {
  const size_t count = node.args.size();
  ArgumentBuffer arguments(count);
  // Arguments are evaluated left to right and the first error ends the call before any function
  // runs.
  for (size_t i = 0; i < count; ++i) arguments[i] = VORELM_TRY(evaluate_number(node.args[i], context, locals));
  if (node.builtin.resolved()) return scalar_function_at(node.builtin).function(arguments.span());
  // A tree that was never checked: by name.
  if (const BuiltinScalarFunction* builtin = find_scalar_function(node.name, count))
    return builtin->function(arguments.span());
  // Builtins are found before custom functions, so a custom function with a builtin's name and
  // argument count is never called.
  if (const CustomFunction* custom = context.parameters.parameters().find_custom_function(node.name, count))
    return call_custom_function(*custom, arguments.span(), context);
  return Unexpected(undefined_function_error(node.name, count));
}

template <class Op>
Result<Number> evaluate_binary(const NumExpr& left, const NumExpr& right, EvaluationContext& context,
                               LocalVariables& locals, Op op) {
  // Both sides are evaluated even when the left is NaN, so an error on the right is
  // still reported.
  const Number a = VORELM_TRY(evaluate_number(left, context, locals));
  const Number b = VORELM_TRY(evaluate_number(right, context, locals));
  return op(a, b);
}

}  // namespace

// Stores the resolved indexes so evaluation needs no lookup by name; the mapping is resolved as a
// one-argument function.
void resolve_builtins(NumExpr::Aggregation& node) {
  node.builtin = resolve_series_function(node.function);
  if (auto* call = std::get_if<VecExpr::Call1>(&node.series->value)) call->builtin = resolve_scalar_function(call->name, 1);
}

// ---- local variables --------------------------------------------------------------------

const Number* LocalVariables::find(std::string_view name) const {
  // A linear scan: locals are few and each name is held once.
  for (const auto& [key, value] : entries_)
    if (key == name) return &value;
  return nullptr;
}

void LocalVariables::set(std::string_view name, const Number& value) {
  // An existing name is overwritten in place, so each name keeps a single entry; a new one is
  // appended.
  for (auto& [key, bound] : entries_) {
    if (key == name) {
      bound = value;
      return;
    }
  }
  entries_.emplace_back(std::string(name), value);
}

// ---- fields -----------------------------------------------------------------------------

Result<FieldRef> field_ref(const SimulationField& field, const EvaluationContext& context, std::string& key_storage) {
  // A slot's key was composed once; a slot whose key failed returns that stored error each time.
  if (context.slots != nullptr) {
    if (std::optional<size_t> slot = context.slots->find(field)) {
      const Result<std::string>& key = context.slots->key(*slot);
      if (!key) return Unexpected(key.error());
      return FieldRef{*slot, *key};
    }
  }
  // Without a slot the key is composed through the registry into key_storage, which the FieldRef
  // views, so the storage must outlive the ref.
  key_storage = VORELM_TRY(context.parameters.parameters().registry().field_name(field));
  return FieldRef{FieldRef::kNoSlot, key_storage};
}

std::optional<Number> context_field_value(const SimulationField& field, const EvaluationContext& context) {
  const GlobalField* global = global_field_of(field);
  if (global == nullptr) return std::nullopt;
  // CurrentTime gives the years from start_date to current_time; any other global field gives the
  // years to the last update, or zero when there is none.
  if (global->kind() == GlobalField::Kind::CurrentTime) return years_since(context.start_date, context.current_time);
  if (!context.last_update_time) return Number::normal(Decimal::zero());
  return years_since(context.start_date, *context.last_update_time);
}

// ---- times ------------------------------------------------------------------------------

Number years_since(UtcInstant start_date, UtcInstant instant) {
  // 128-bit nanoseconds cannot overflow for any pair of instants.
  const __int128 millis = (instant.total_nanos() - start_date.total_nanos()) / kNanosPerMilli;
  // The difference is truncated toward zero to whole milliseconds before dividing: one day after
  // the start gives 86,400,000 / 31,536,000,000 ≈ 0.00274 years.
  return Number::from_double(static_cast<double>(millis) / static_cast<double>(kMillisPerYear));
}

Result<UtcInstant> resolve_bound(const BoundExpr& bound, const EvaluationContext& context) {
  return std::visit(
      [&](const auto& node) -> Result<UtcInstant> {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, BoundExpr::LastUpdate>) {
          // Without a last-update time this bound resolves to start_date.
          return context.last_update_time.value_or(context.start_date);
        } else if constexpr (std::is_same_v<T, BoundExpr::CurrentTime>) {
          return context.current_time;
        } else if constexpr (std::is_same_v<T, BoundExpr::DelayedCurrentTime>) {
          // Minutes per unit, picked by the index of the duration's alternative: 10,080, 1,440, 60
          // and 1.
          static constexpr int64_t kMinutesPerUnit[] = {10'080, 1'440, 60, 1};
          const __int128 minutes =
              static_cast<__int128>(node.duration.count()) * kMinutesPerUnit[node.duration.value.index()];
          // At most 2^63 × 10080 × 6e10 in magnitude: inside 128 bits.
          const __int128 nanos = minutes * 60 * kNanosPerSecond;
          // from_total_nanos is empty outside the instants UtcInstant can hold, which becomes an
          // error rather than a clamp.
          std::optional<UtcInstant> instant = UtcInstant::from_total_nanos(context.current_time.total_nanos() - nanos);
          if (!instant) return Unexpected(bound_out_of_range_error(debug_text(bound)));
          return *instant;
        } else {
          // A bound in years after start_date; a NaN time resolves to start_date itself. For 0.5
          // years: 0.5 × 31,536,000,000 = 15,768,000,000 ms.
          double years = node.time.to_double();
          if (std::isnan(years)) years = 0.0;
          const double millis = std::trunc(years * static_cast<double>(kMillisPerYear));
          // An offset that does not fit 64-bit milliseconds has no instant: refusing it
          // beats saturating to a wrong one.
          if (!(millis >= -0x1p63 && millis < 0x1p63))
            return Unexpected(bound_out_of_range_error(debug_text(bound)));
          // The range check makes the cast to int64 exact, and the product with 1,000,000 fits 128
          // bits.
          const __int128 nanos = static_cast<__int128>(static_cast<int64_t>(millis)) * kNanosPerMilli;
          std::optional<UtcInstant> instant = UtcInstant::from_total_nanos(context.start_date.total_nanos() + nanos);
          if (!instant) return Unexpected(bound_out_of_range_error(debug_text(bound)));
          return *instant;
        }
      },
      bound.value);
}

// ---- expressions ------------------------------------------------------------------------

Result<Number> evaluate_number(const NumExpr& expr, EvaluationContext& context, LocalVariables& locals) {
  // The guard lives for the node's whole evaluation, so the depth seen by a child includes all its
  // ancestors and drops again on return.
  DepthGuard guard(context);
  if (std::optional<Error> stop = guard.stop()) return Unexpected(std::move(*stop));
  return std::visit(
      [&](const auto& node) -> Result<Number> {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, NumExpr::Literal>) {
          return node.value;
        } else if constexpr (std::is_same_v<T, NumExpr::Identifier>) {
          return std::visit(
              [&](const auto& identifier) -> Result<Number> {
                using I = std::decay_t<decltype(identifier)>;
                if constexpr (std::is_same_v<I, Identifier::Field>) {
                  return instant_value(identifier.field, context);
                } else if constexpr (std::is_same_v<I, Identifier::Local>) {
                  const Number* value = locals.find(identifier.name);
                  if (value == nullptr) return Unexpected(undefined_local_variable_error(identifier.name));
                  return *value;
                } else {
                  internal_failure("Unchecked identifier met during evaluation");
                }
              },
              node.identifier.value);
        } else if constexpr (std::is_same_v<T, NumExpr::Add>) {
          return evaluate_binary(*node.left, *node.right, context, locals, [](const Number& a, const Number& b) { return a + b; });
        } else if constexpr (std::is_same_v<T, NumExpr::Sub>) {
          return evaluate_binary(*node.left, *node.right, context, locals, [](const Number& a, const Number& b) { return a - b; });
        } else if constexpr (std::is_same_v<T, NumExpr::Mul>) {
          return evaluate_binary(*node.left, *node.right, context, locals, [](const Number& a, const Number& b) { return a * b; });
        } else if constexpr (std::is_same_v<T, NumExpr::Div>) {
          return evaluate_binary(*node.left, *node.right, context, locals, [](const Number& a, const Number& b) { return a / b; });
        } else if constexpr (std::is_same_v<T, NumExpr::Pow>) {
          return evaluate_binary(*node.base, *node.exponent, context, locals,
                                 [](const Number& a, const Number& b) { return a.pow(b); });
        } else if constexpr (std::is_same_v<T, NumExpr::Call>) {
          return evaluate_call(node, context, locals);
        } else {
          // The remaining alternative is an aggregation; it receives no locals, so a local
          // variable never reaches one.
          return evaluate_aggregation(node, context);
        }
      },
      expr.value);
}

Result<bool> evaluate_condition(const BoolExpr& expr, EvaluationContext& context, LocalVariables& locals) {
  DepthGuard guard(context);
  if (std::optional<Error> stop = guard.stop()) return Unexpected(std::move(*stop));
  return std::visit(
      [&](const auto& node) -> Result<bool> {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, BoolExpr::Literal>) {
          return node.value;
        } else if constexpr (std::is_same_v<T, BoolExpr::Not>) {
          return !VORELM_TRY(evaluate_condition(*node.operand, context, locals));
        } else if constexpr (std::is_same_v<T, BoolExpr::And>) {
          // AND and OR stop after the left side when it decides: an error in the right side is
          // then not reported, e.g. false AND (1/x > 0) never evaluates the right.
          if (!VORELM_TRY(evaluate_condition(*node.left, context, locals))) return false;
          return evaluate_condition(*node.right, context, locals);
        } else if constexpr (std::is_same_v<T, BoolExpr::Or>) {
          if (VORELM_TRY(evaluate_condition(*node.left, context, locals))) return true;
          return evaluate_condition(*node.right, context, locals);
        } else {
          // A comparison evaluates both sides, left first, so the left side's error is the one
          // reported.
          const Number a = VORELM_TRY(evaluate_number(node.left, context, locals));
          const Number b = VORELM_TRY(evaluate_number(node.right, context, locals));
          // Empty when either side is NaN: every comparison is then false, except Ne.
          const std::optional<std::weak_ordering> order = Number::compare(a, b);
          if constexpr (std::is_same_v<T, BoolExpr::Ne>) {
            // NaN makes Ne true and every other comparison false: NaN != 1 is true, NaN == NaN is
            // false.
            return !order || *order != 0;
          } else {
            if (!order) return false;
            if constexpr (std::is_same_v<T, BoolExpr::Eq>) return *order == 0;
            if constexpr (std::is_same_v<T, BoolExpr::Lt>) return *order < 0;
            if constexpr (std::is_same_v<T, BoolExpr::Le>) return *order <= 0;
            if constexpr (std::is_same_v<T, BoolExpr::Gt>) return *order > 0;
            if constexpr (std::is_same_v<T, BoolExpr::Ge>) return *order >= 0;
          }
        }
      },
      expr.value);
}

// ---- custom functions -------------------------------------------------------------------

namespace {

Result<StatementOutcome> run_statements(const std::vector<Statement>& statements, EvaluationContext& context,
                                        LocalVariables& locals) {
  // Statements run in order, and the first that yields an outcome (a return) ends the list;
  // falling off the end yields an empty outcome.
  for (const Statement& statement : statements) {
    StatementOutcome outcome = VORELM_TRY(run_statement(statement, context, locals));
    if (outcome) return outcome;
  }
  return StatementOutcome{};
}

}  // namespace

Result<StatementOutcome> run_statement(const Statement& statement, EvaluationContext& context, LocalVariables& locals) {
  return std::visit(
      [&](const auto& node) -> Result<StatementOutcome> {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Statement::Assign>) {
          // The assignment goes into the shared table, so a value set inside an if-branch stays
          // visible after it.
          locals.set(node.name, VORELM_TRY(evaluate_number(node.value, context, locals)));
          return StatementOutcome{};
        } else if constexpr (std::is_same_v<T, Statement::IfElse>) {
          const bool taken = VORELM_TRY(evaluate_condition(node.condition, context, locals));
          // A branch runs over the same locals as the enclosing statements, and a return inside it
          // ends the whole function.
          return run_statements(taken ? node.then_branch : node.else_branch, context, locals);
        } else {
          // The remaining alternative is a return, whose value becomes the outcome.
          return StatementOutcome{VORELM_TRY(evaluate_number(node.value, context, locals))};
        }
      },
      statement.value);
}

Result<Number> call_custom_function(const CustomFunction& function, std::span<const Number> arguments,
                                    EvaluationContext& context) {
  // A call counts one level of depth on top of the levels of the nodes inside its body.
  DepthGuard guard(context);
  if (std::optional<Error> stop = guard.stop()) return Unexpected(std::move(*stop));
  // evaluate_call finds custom functions by name and argument count, so a mismatch here means the
  // tree was never checked.
  if (arguments.size() != function.args.size())
    internal_failure("Custom function called with a wrong number of arguments");
  // A fresh table: the caller's local variables are not visible inside the function.
  LocalVariables locals;
  // A repeated parameter name keeps the later value.
  for (size_t i = 0; i < arguments.size(); ++i) locals.set(function.args[i], arguments[i]);
  StatementOutcome outcome = VORELM_TRY(run_statements(function.statements, context, locals));
  // A path through the statements that ends without a return fails with "No return on path".
  if (!outcome) return Unexpected(no_return_error());
  return *outcome;
}

}  // namespace vorelm
