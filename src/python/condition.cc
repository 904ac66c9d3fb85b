/*
 * Supplies the Condition-specific steps that the shared CompiledMethods template calls (compile,
 * parse, check, a boolean evaluate, and replay with its output choice), then registers the Python
 * class. The method table, the read-only `text` property and the type slots all route into
 * CompiledMethods<ConditionTraits>. The type is built once and cached in the module state, where
 * ConditionObject::python_type reads it.
 */
#include "condition.h"

#include "analysis/check_and_promote.h"
#include "arrow_column.h"
#include "display.h"
#include "language/parser.h"
#include "pickling.h"

namespace vorelm {

Result<ConditionTraits::Compiled> ConditionTraits::compile(std::string_view input, const SealedParameters& parameters) {
  return compile_condition(input, parameters);
}

Result<BoolExpr> ConditionTraits::parse(std::string_view input) { return parse_condition(input); }

Result<void> ConditionTraits::check(BoolExpr& tree, const SealedParameters& parameters) {
  // The top-level check starts with no local variables in scope.
  return check_condition(tree, parameters.parameters(), LocalSet{});
}

Result<PyRef> ConditionTraits::evaluate(const BoolExpr& tree, EvaluationContext& context) {
  LocalVariables locals;
  // A condition yields only True or False, so the result is a borrowed reference to one of the two
  // singletons.
  const bool result = VORELM_TRY(evaluate_condition(tree, context, locals));
  return PyRef::borrow(result ? Py_True : Py_False);
}

Result<PyRef> ConditionTraits::replay(const BoolExpr& tree, const BoundArguments& bound, ReplayEntries& entries,
                                      const SealedParameters& sealed, const FieldSlots& slots, const ReplayTimes& times,
                                      BeforeData before_data) {
  // Bound indexes follow kReplayDoc: 3 is instants, 4 before_data, 5 output, 6 decimals.
  const ConditionOutput output = VORELM_TRY(bound.convert(5, to_condition_output));
  AsOfDataSource source(entries, false);
  EvaluationContext context{source, sealed, sealed.parameters().start_date(), {}, std::nullopt, &slots};
  const ReplayOutcome<uint8_t> outcome = replay_condition(tree, context, source, times, before_data);
  // Any failure at an instant becomes one error that names that instant, so no partial result is
  // returned.
  if (outcome.failure) return Unexpected(replay_failure_error(*outcome.failure, times.instants));
  // Arrow output is built straight from the values and the missing mask, skipping the Python
  // conversion below.
  if (output == ConditionOutput::Arrow) return new_column(bool_column_data(outcome.values, outcome.missing));
  PyRef truths = VORELM_TRY(replay_truths_to_python(outcome, before_data));
  if (output == ConditionOutput::Numpy) return truths;
  // Any output other than arrow or numpy gives a pandas Series indexed by the instants argument.
  return replay_result_to_pandas(truths.get(), times.instants, bound.get(3));
}

namespace {

using Methods = CompiledMethods<ConditionTraits>;

// Methods in the order the class lists them: expected_data, expected_time_range, eval,
// __setstate__, __getstate__, get_syntax_tree; then the additions replay and lookback.
PyMethodDef condition_methods[] = {
    {"expected_data", as_pycfunction(Methods::expected_data), kFastcallMethod, kExpectedDataDoc},
    {"expected_time_range", as_pycfunction(Methods::expected_time_range), kFastcallMethod, kExpectedTimeRangeDoc},
    {"eval", as_pycfunction(Methods::eval), kFastcallMethod, ConditionTraits::kEvalDoc},
    {"replay", as_pycfunction(Methods::replay), kFastcallMethod, ConditionTraits::kReplayDoc},
    VORELM_CONDITION_STATE_METHODS,
    {"get_syntax_tree", as_pycfunction(Methods::get_syntax_tree), kFastcallMethod | METH_STATIC, kGetSyntaxTreeDoc},
    {"lookback", as_pycfunction(Methods::lookback), kFastcallMethod, kLookbackDoc},
    VORELM_DISPLAY_METHODS,
    {nullptr, nullptr, 0, nullptr},
};

// No setter is given, so `text` can only be read.
PyGetSetDef condition_getset[] = {
    {"text", Methods::text, nullptr, const_cast<char*>(kCompiledTextDoc), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot condition_slots[] = {
    {Py_tp_doc, const_cast<char*>("Condition(self, /, input, parameters)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(Methods::new_object)},
    {Py_tp_dealloc, reinterpret_cast<void*>(deallocate_object<ConditionObject>)},
    {Py_tp_str, reinterpret_cast<void*>(Methods::str)},
    {Py_tp_repr, reinterpret_cast<void*>(Methods::repr)},
    {Py_tp_methods, condition_methods},
    {Py_tp_getset, condition_getset},
    {0, nullptr},
};

// Subclassing is allowed, but the type's own attributes cannot be reassigned.
PyType_Spec condition_spec = {
    "vorelm.Condition",
    sizeof(ConditionObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_IMMUTABLETYPE,
    condition_slots,
};

}  // namespace

// The type is created on the first call; later calls return the cached type.
Result<PyTypeObject*> condition_type() { return create_type_once(module_state().condition_type, condition_spec); }

}  // namespace vorelm
