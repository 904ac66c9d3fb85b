// The Python class Condition: a condition compiled against sealed parameters,
// evaluated to True or False (never None).
#pragma once

#include <string_view>

#include "analysis/compile.h"
#include "compiled_object.h"
#include "module_state.h"
#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

struct ConditionObject {
  PyObject_HEAD
  using Body = CompiledBody<CompiledCondition>;
  Body body;

  static constexpr std::string_view kClassName = "Condition";
  static PyTypeObject* python_type() { return module_state().condition_type; }
};

// What Condition supplies to CompiledMethods (see compiled_object.h).
struct ConditionTraits {
  using Object = ConditionObject;
  using Compiled = CompiledCondition;
  static constexpr std::string_view kClassName = ConditionObject::kClassName;
  // Docstrings whose first line is also the signature that binds the arguments.
  static constexpr char kEvalDoc[] =
      "eval($self, parameters, timeseries, last_update_time, current_time, *, decimals=None)\n--\n\n";
  static constexpr char kReplayDoc[] =
      "replay($self, parameters, timeseries, last_update_time, instants, *, before_data='raise', "
      "output='numpy', decimals=None)\n--\n\n"
      "Evaluate condition at each instant as of that instant: element i is eval at instants[i] over the\n"
      "timeseries cut to their points at or before it. Returns a bool array; with before_data='missing',\n"
      "a numpy.ma masked array whose masked instants are those at which an input has no point yet.\n"
      "output='arrow' gives a vorelm.Column of bool (null where missing), output='pandas' a pandas Series\n"
      "indexed by the instants (of the nullable boolean dtype when some are missing).";
  static constexpr size_t kReplayDecimalsIndex = 6;
  static Result<Compiled> compile(std::string_view input, const SealedParameters& parameters);
  static Result<BoolExpr> parse(std::string_view input);
  static Result<void> check(BoolExpr& tree, const SealedParameters& parameters);
  // A condition is never None: a comparison with an abnormal value is false.
  static Result<PyRef> evaluate(const BoolExpr& tree, EvaluationContext& context);
  static Result<PyRef> replay(const BoolExpr& tree, const BoundArguments& bound, ReplayEntries& entries,
                              const SealedParameters& sealed, const FieldSlots& slots, const ReplayTimes& times,
                              BeforeData before_data);
};

Result<PyTypeObject*> condition_type();

}  // namespace vorelm
