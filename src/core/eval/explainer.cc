/*
 * Explains where a NaN result came from by walking a numeric tree again beside the evaluator. Each
 * node yields a Traced value: the number, plus the origin of its NaN if it has one. Arithmetic,
 * built-in calls, locals and custom-function bodies are computed here, so the first NaN operand's
 * origin carries upward. Other identifiers and aggregations are handed to evaluate_number and only
 * annotated when they give NaN. Each custom call gets a new frame number, so a NaN made inside its
 * body has that call prepended to its call chain on return.
 */
#include "eval/explainer.h"

#include <type_traits>
#include <utility>

#include "eval/depth_guard.h"
#include "eval/evaluator.h"
#include "eval/scalar_functions.h"
#include "params/parameters.h"
#include "params/sealed_parameters.h"

namespace vorelm {

namespace {

// A value with the place its NaN came from. `frame` numbers the custom-function call
// whose body the origin's call chain has been completed up to (0: the text compiled).
struct Traced {
  Number value;
  // Set when value is NaN; a non-NaN value is always built here with no origin.
  std::optional<NanOrigin> origin;
  std::size_t frame = 0;
};

// A local with its traced value, so a later read reports where an assigned NaN was made rather
// than the read itself.
struct TracedLocal {
  std::string name;
  Traced value;
};
using TracedLocals = std::vector<TracedLocal>;

// False for a number with no decimal, so only a decimal value at or below zero counts.
bool non_positive(const Number& x) { return x.decimal() != nullptr && !x.decimal()->is_positive(); }

// Why a built-in function gave NaN from ordinary arguments.
NanCause function_cause(std::string_view name, std::span<const Number> arguments) {
  if ((name == "ln" || name == "log10") && non_positive(arguments[0])) return NanCause::LogOfNonPositive;
  if (name == "log") {
    if (non_positive(arguments[0]) || non_positive(arguments[1])) return NanCause::LogOfNonPositive;
    // Both arguments are positive here, so log(8, 1) is reported as LogBaseOne.
    if (*arguments[1].decimal() == Decimal::one()) return NanCause::LogBaseOne;
  }
  if (name == "sqrt" && arguments[0].decimal()->is_negative()) return NanCause::SqrtOfNegative;
  return NanCause::Overflow;
}

// The series is either a plain identifier or a one-argument mapping call, whose name is written to
// `mapping`; only in that case is `mapping` touched.
const SimulationField& aggregated_field(const NumExpr::Aggregation& node, std::string& mapping) {
  const Identifier* identifier = nullptr;
  if (const auto* plain = std::get_if<VecExpr::Identifier>(&node.series->value)) {
    identifier = &plain->identifier;
  } else {
    const auto& call = std::get<VecExpr::Call1>(node.series->value);
    mapping = call.name;
    identifier = &call.argument;
  }
  const auto* field = std::get_if<Identifier::Field>(&identifier->value);
  if (field == nullptr) internal_failure("Aggregated series must be a resolved simulator field");
  return field->field;
}

class Explainer {
 public:
  explicit Explainer(EvaluationContext& context) : context_(context) {}

  // Each node counts one level through DepthGuard, so a tree too deep fails with its error instead
  // of exhausting the stack. `function` is the custom function whose body is walked (null at top
  // level) and `frame` its call number.
  Result<Traced> number(const NumExpr& expr, TracedLocals& locals, const CustomFunction* function, std::size_t frame) {
    DepthGuard guard(context_);
    if (std::optional<Error> stop = guard.stop()) return Unexpected(std::move(*stop));
    return std::visit(
        [&](const auto& node) -> Result<Traced> {
          using T = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<T, NumExpr::Literal>) {
            if (!node.value.is_nan()) return Traced{node.value, std::nullopt, frame};
            // A NaN literal is its own origin, with no source offset and no operands.
            return made_here(Number::nan(), "literal", NanCause::Literal, SourceOffset{}, function, {}, frame);
          } else if constexpr (std::is_same_v<T, NumExpr::Identifier>) {
            return identifier(expr, node.identifier, locals, function, frame);
          } else if constexpr (std::is_same_v<T, NumExpr::Add>) {
            return binary(node.left.get(), node.right.get(), "+", node.at, locals, function, frame,
                          [](const Number& a, const Number& b) { return a + b; });
          } else if constexpr (std::is_same_v<T, NumExpr::Sub>) {
            return binary(node.left.get(), node.right.get(), "-", node.at, locals, function, frame,
                          [](const Number& a, const Number& b) { return a - b; });
          } else if constexpr (std::is_same_v<T, NumExpr::Mul>) {
            return binary(node.left.get(), node.right.get(), "*", node.at, locals, function, frame,
                          [](const Number& a, const Number& b) { return a * b; });
          } else if constexpr (std::is_same_v<T, NumExpr::Div>) {
            return binary(node.left.get(), node.right.get(), "/", node.at, locals, function, frame,
                          [](const Number& a, const Number& b) { return a / b; });
          } else if constexpr (std::is_same_v<T, NumExpr::Pow>) {
            return binary(node.base.get(), node.exponent.get(), "^", node.at, locals, function, frame,
                          [](const Number& a, const Number& b) { return a.pow(b); });
          } else if constexpr (std::is_same_v<T, NumExpr::Call>) {
            return call(node, locals, function, frame);
          } else {
            // The only remaining alternative is an aggregation; it is evaluated plainly with an
            // empty local table and, when NaN, explained by aggregation_origin.
            LocalVariables unused;
            const Number value = VORELM_TRY(evaluate_number(expr, context_, unused));
            if (!value.is_nan()) return Traced{value, std::nullopt, frame};
            return Traced{value, aggregation_origin(node, function), frame};
          }
        },
        expr.value);
  }

 private:
  // Builds an origin at this node; `operands` are the non-NaN inputs that produced the NaN, empty
  // for leaves.
  static Traced made_here(Number value, std::string operation, NanCause cause, SourceOffset at,
                          const CustomFunction* function, std::vector<Number> operands, std::size_t frame) {
    NanOrigin origin;
    origin.operation = std::move(operation);
    origin.cause = cause;
    origin.at = at;
    origin.function = function;
    origin.operands = std::move(operands);
    return Traced{value, std::move(origin), frame};
  }

  Result<Traced> identifier(const NumExpr& expr, const Identifier& identifier, TracedLocals& locals,
                            const CustomFunction* function, std::size_t frame) {
    // A local's traced value is returned as stored, keeping the origin and frame of the NaN
    // assigned to it.
    if (const auto* local = std::get_if<Identifier::Local>(&identifier.value)) {
      for (const TracedLocal& bound : locals)
        if (bound.name == local->name) return bound.value;
      return Unexpected(undefined_local_variable_error(local->name));
    }
    LocalVariables unused;
    const Number value = VORELM_TRY(evaluate_number(expr, context_, unused));
    if (!value.is_nan()) return Traced{value, std::nullopt, frame};
    // A field or other non-local identifier that reads as NaN is blamed on input; the key is added
    // only when the registry can name the field.
    Traced traced = made_here(value, "field", NanCause::Input, SourceOffset{}, function, {}, frame);
    if (const auto* field = std::get_if<Identifier::Field>(&identifier.value)) {
      Result<std::string> key = context_.parameters.parameters().registry().field_name(field->field);
      if (key) traced.origin->key = std::move(*key);
    }
    return traced;
  }

  template <class Op>
  Result<Traced> binary(const NumExpr& left, const NumExpr& right, std::string_view operation, SourceOffset at,
                        TracedLocals& locals, const CustomFunction* function, std::size_t frame, Op op) {
    // Both operands are traced before the operation, so an error in either ends the explanation
    // before any NaN is classified.
    Traced a = VORELM_TRY(number(left, locals, function, frame));
    Traced b = VORELM_TRY(number(right, locals, function, frame));
    const Number value = op(a.value, b.value);
    if (!value.is_nan()) return Traced{value, std::nullopt, frame};
    // An operand that is already NaN keeps its origin and frame, the left one preferred: in
    // (0/0)+x the division stays the origin.
    if (a.value.is_nan()) return Traced{value, std::move(a.origin), a.frame};
    if (b.value.is_nan()) return Traced{value, std::move(b.origin), b.frame};
    // Both operands are finite here: 1/0 becomes DivisionByZero with operands {1, 0}; any other
    // NaN counts as Overflow.
    NanCause cause = NanCause::Overflow;
    if (operation == "/" && b.value.decimal()->is_zero()) cause = NanCause::DivisionByZero;
    return made_here(value, std::string(operation), cause, at, function, {a.value, b.value}, frame);
  }

  Result<Traced> call(const NumExpr::Call& node, TracedLocals& locals, const CustomFunction* function,
                      std::size_t frame) {
    std::vector<Traced> arguments;
    arguments.reserve(node.args.size());
    for (const NumExpr& argument : node.args) arguments.push_back(VORELM_TRY(number(argument, locals, function, frame)));
    std::vector<Number> values;
    for (const Traced& argument : arguments) values.push_back(argument.value);
    // Built-ins are found first by name and arity, so a custom function matching a built-in's name
    // and arity is not called from here.
    if (const BuiltinScalarFunction* builtin = find_scalar_function(node.name, values.size())) {
      const Number value = builtin->function(values);
      if (!value.is_nan()) return Traced{value, std::nullopt, frame};
      // The first NaN argument, in argument order, supplies the origin.
      for (Traced& argument : arguments)
        if (argument.value.is_nan()) return Traced{value, std::move(argument.origin), argument.frame};
      const NanCause cause = function_cause(node.name, values);
      return made_here(value, node.name, cause, node.at, function, std::move(values), frame);
    }
    const CustomFunction* custom = context_.parameters.parameters().find_custom_function(node.name, values.size());
    if (custom == nullptr) return Unexpected(undefined_function_error(node.name, values.size()));
    // The call record (name, argument values, position, enclosing function) is prepended only if
    // the NaN is made inside the callee.
    return custom_call(*custom, std::move(arguments), ExplainedCall{node.name, std::move(values), node.at, function},
                       frame);
  }

  Result<Traced> custom_call(const CustomFunction& callee, std::vector<Traced> arguments, ExplainedCall call,
                             std::size_t caller_frame) {
    // The call itself takes one level on top of the levels of the nodes it contains.
    DepthGuard guard(context_);
    if (std::optional<Error> stop = guard.stop()) return Unexpected(std::move(*stop));
    // Frame numbers grow across the whole explanation, so each call gets a distinct number and
    // none reuses 0, which belongs to the top-level text.
    const std::size_t frame = ++frames_;
    TracedLocals locals;
    // Parameters are bound by position and keep their own origins and frames, so a NaN passed in
    // is not credited to this call.
    for (std::size_t i = 0; i < arguments.size(); ++i) set(locals, callee.args[i], std::move(arguments[i]));
    std::optional<Traced> outcome = VORELM_TRY(statements(callee.statements, locals, &callee, frame));
    if (!outcome) return Unexpected(no_return_error());
    // A NaN made inside this call (not one passed in as an argument) went through it.
    if (outcome->origin && outcome->frame == frame) {
      outcome->origin->calls.insert(outcome->origin->calls.begin(), std::move(call));
      // Moving the frame to the caller lets each enclosing call prepend itself in turn: a NaN made
      // in g (frame 2), called from f (frame 1) at top level, ends with calls [f, g] and frame 0.
      outcome->frame = caller_frame;
    }
    return std::move(*outcome);
  }

  // Replaces an existing binding in place, otherwise appends; the search is linear.
  static void set(TracedLocals& locals, const std::string& name, Traced value) {
    for (TracedLocal& bound : locals) {
      if (bound.name == name) {
        bound.value = std::move(value);
        return;
      }
    }
    locals.push_back(TracedLocal{name, std::move(value)});
  }

  // Runs statements in order and stops at the first return, including one inside a branch; an
  // empty optional means the body ended without returning.
  Result<std::optional<Traced>> statements(const std::vector<Statement>& body, TracedLocals& locals,
                                           const CustomFunction* function, std::size_t frame) {
    for (const Statement& statement : body) {
      std::optional<Traced> outcome = VORELM_TRY(std::visit(
          [&](const auto& node) -> Result<std::optional<Traced>> {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, Statement::Assign>) {
              set(locals, node.name, VORELM_TRY(number(node.value, locals, function, frame)));
              return std::optional<Traced>();
            } else if constexpr (std::is_same_v<T, Statement::IfElse>) {
              // A condition makes a truth value, never NaN: it is evaluated plainly.
              LocalVariables plain;
              // The condition sees only the plain values; origins are dropped.
              for (const TracedLocal& bound : locals) plain.set(bound.name, bound.value.value);
              const bool taken = VORELM_TRY(evaluate_condition(node.condition, context_, plain));
              return statements(taken ? node.then_branch : node.else_branch, locals, function, frame);
            } else {
              return std::optional<Traced>(VORELM_TRY(number(node.value, locals, function, frame)));
            }
          },
          statement.value));
      if (outcome) return outcome;
    }
    return std::optional<Traced>();
  }

  // Defaults to NoFiniteSeriesValue and narrows to EmptyWindow only when the series can be read
  // and no point lies in the window.
  NanOrigin aggregation_origin(const NumExpr::Aggregation& node, const CustomFunction* function) {
    NanOrigin origin;
    origin.operation = node.function;
    origin.cause = NanCause::NoFiniteSeriesValue;
    origin.at = node.at;
    origin.function = function;
    ExplainedWindow window;
    const SimulationField& field = aggregated_field(node, window.mapping);
    Result<std::string> key = context_.parameters.parameters().registry().field_name(field);
    const Result<UtcInstant> begin = resolve_bound(node.window.begin, context_);
    const Result<UtcInstant> end = resolve_bound(node.window.end, context_);
    // The evaluation that just succeeded read all of these; a failure here leaves the
    // window out of the explanation rather than failing it.
    if (!key || !begin || !end) return origin;
    window.key = *key;
    window.begin = *begin;
    window.end = *end;
    // The series is read again by key with no slot; points count when begin <= t <= end, so times
    // 1, 2, 3 in window [2, 3] give 2.
    Result<TimeSeries> series = context_.timeseries.series_value(FieldRef{FieldRef::kNoSlot, *key}, std::nullopt);
    if (series) {
      window.points = series->size();
      for (const UtcInstant& instant : series->times())
        if (!(instant < *begin) && !(*end < instant)) ++window.points_in_window;
      // first and last stay unset for an empty series.
      if (!series->empty()) {
        window.first = series->times().front();
        window.last = series->times().back();
      }
      if (window.points_in_window == 0) origin.cause = NanCause::EmptyWindow;
    }
    origin.key = window.key;
    origin.window = std::move(window);
    return origin;
  }

  EvaluationContext& context_;
  // Count of custom calls entered so far, the source of frame numbers.
  std::size_t frames_ = 0;
};

}  // namespace

// Starts with no locals, no enclosing function and frame 0; the origin is empty when the value is
// not NaN.
Result<Explanation> explain_number(const NumExpr& expr, EvaluationContext& context) {
  Explainer explainer(context);
  TracedLocals locals;
  Traced traced = VORELM_TRY(explainer.number(expr, locals, nullptr, 0));
  return Explanation{traced.value, std::move(traced.origin)};
}

}  // namespace vorelm
