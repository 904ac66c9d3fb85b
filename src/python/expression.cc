/*
 * Implements the Python class Expression. ExpressionTraits supplies compilation, parsing,
 * checking, evaluation and replay to the shared CompiledMethods template, and the tables below
 * register those methods, the text getter and the type slots under the name vorelm.Expression.
 * eval returns one decimal.Decimal or None. replay evaluates at every instant and returns a list,
 * a float array, an Arrow-readable column or a pandas Series, depending on its output argument.
 * The type object is created on first request and kept in the module state.
 */
#include "expression.h"

#include "analysis/check_and_promote.h"
#include "arrow_column.h"
#include "display.h"
#include "language/parser.h"
#include "number/decimal_column.h"
#include "pickling.h"
#include "support/host_hooks.h"

namespace vorelm {

Result<ExpressionTraits::Compiled> ExpressionTraits::compile(std::string_view input,
                                                             const SealedParameters& parameters) {
  return compile_expression(input, parameters);
}

Result<NumExpr> ExpressionTraits::parse(std::string_view input) { return parse_expression(input); }

Result<void> ExpressionTraits::check(NumExpr& tree, const SealedParameters& parameters) {
  // Checking starts with an empty LocalSet, so only the sealed parameters are visible to the tree.
  return check_expression(tree, parameters.parameters(), LocalSet{});
}

Result<PyRef> ExpressionTraits::evaluate(const NumExpr& tree, EvaluationContext& context) {
  LocalVariables locals;
  // Each evaluation gets a fresh LocalVariables, so no local binding carries over from one call to
  // the next.
  const Number result = VORELM_TRY(evaluate_number(tree, context, locals));
  // A Number without a decimal (the abnormal NaN case) becomes None rather than raising.
  if (const Decimal* decimal = result.decimal()) return decimal_to_python(*decimal);
  return PyRef::borrow(Py_None);
}

Result<PyRef> ExpressionTraits::replay(const NumExpr& tree, const BoundArguments& bound, ReplayEntries& entries,
                                       const SealedParameters& sealed, const FieldSlots& slots,
                                       const ReplayTimes& times, BeforeData before_data) {
  // Argument 5 is output in kReplayDoc's order (parameters, timeseries, last_update_time,
  // instants, before_data, output, decimals). A bad value raises a TypeError that names the
  // parameter.
  const ReplayOutput output = VORELM_TRY(bound.convert(5, to_replay_output));
  // Both 'float' and 'pandas' go through the float64 path. Every other output takes the exact
  // Number path below.
  const bool floats = output == ReplayOutput::Float || output == ReplayOutput::Pandas;
  AsOfDataSource source(entries, floats);
  EvaluationContext context{source, sealed, sealed.parameters().start_date(), {}, std::nullopt, &slots};
  PyRef result;
  if (floats) {
    // The array has one slot per instant, and replay_float fills it in place through out.
    auto [array, out] = VORELM_TRY(new_float_array(times.instants.size()));
    std::optional<ReplayFailure> failure = replay_float(tree, context, source, times, before_data, out);
    // A failure at any instant discards the whole array and raises. The error receives the
    // instants so that it can say where the failure happened.
    if (failure) return Unexpected(replay_failure_error(*failure, times.instants));
    result = std::move(array);
  } else {
    const ReplayOutcome<Number> outcome = replay_number(tree, context, source, times, before_data);
    if (outcome.failure) return Unexpected(replay_failure_error(*outcome.failure, times.instants));
    // The decimal output returns its list here and skips the column and pandas steps.
    if (output == ReplayOutput::Decimal) return replay_numbers_to_python(outcome);
    std::optional<DecimalColumn> column;
    {
      // The region is entered only when there are at least kUnlockedWorkMinimum values. The column
      // is built inside it and then moved out after the region closes.
      UnlockedRegion unlocked(outcome.values.size() >= kUnlockedWorkMinimum);  // pure work on the core's memory
      column = make_decimal_column(outcome.values);
    }
    result = VORELM_TRY(new_column(decimal_column_data(std::move(*column))));
  }
  // Float and arrow outputs return the array or column as it is. The remaining outputs are wrapped
  // in a Series indexed by argument 3 (instants).
  if (output == ReplayOutput::Float || output == ReplayOutput::Arrow) return result;
  return replay_result_to_pandas(result.get(), times.instants, bound.get(3));
}

namespace {

using Methods = CompiledMethods<ExpressionTraits>;

// Methods in the order the class lists them: expected_data, expected_time_range, eval,
// __setstate__, __getstate__, get_syntax_tree, explain; then the additions replay and lookback.
PyMethodDef expression_methods[] = {
    {"expected_data", as_pycfunction(Methods::expected_data), kFastcallMethod, kExpectedDataDoc},
    {"expected_time_range", as_pycfunction(Methods::expected_time_range), kFastcallMethod, kExpectedTimeRangeDoc},
    {"eval", as_pycfunction(Methods::eval), kFastcallMethod, ExpressionTraits::kEvalDoc},
    {"replay", as_pycfunction(Methods::replay), kFastcallMethod, ExpressionTraits::kReplayDoc},
    VORELM_EXPRESSION_STATE_METHODS,
    {"get_syntax_tree", as_pycfunction(Methods::get_syntax_tree), kFastcallMethod | METH_STATIC, kGetSyntaxTreeDoc},
    {"explain", as_pycfunction(Methods::explain), kFastcallMethod, ExpressionTraits::kExplainDoc},
    {"lookback", as_pycfunction(Methods::lookback), kFastcallMethod, kLookbackDoc},
    VORELM_DISPLAY_METHODS,
    {nullptr, nullptr, 0, nullptr},
};

// Only a getter is given, so text is read-only.
PyGetSetDef expression_getset[] = {
    {"text", Methods::text, nullptr, const_cast<char*>(kCompiledTextDoc), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot expression_slots[] = {
    {Py_tp_doc, const_cast<char*>("Expression(self, /, input, parameters)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(Methods::new_object)},
    {Py_tp_dealloc, reinterpret_cast<void*>(deallocate_object<ExpressionObject>)},
    {Py_tp_str, reinterpret_cast<void*>(Methods::str)},
    {Py_tp_repr, reinterpret_cast<void*>(Methods::repr)},
    {Py_tp_methods, expression_methods},
    {Py_tp_getset, expression_getset},
    {0, nullptr},
};

// BASETYPE lets Python code subclass Expression. IMMUTABLETYPE stops attributes from being set on
// the type object itself.
PyType_Spec expression_spec = {
    "vorelm.Expression",
    sizeof(ExpressionObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_IMMUTABLETYPE,
    expression_slots,
};

}  // namespace

// The same module-state slot is read by ExpressionObject::python_type, so that function returns
// the type only after this has run once.
Result<PyTypeObject*> expression_type() { return create_type_once(module_state().expression_type, expression_spec); }

}  // namespace vorelm
