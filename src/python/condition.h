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
  static Result<Compiled> compile(std::string_view input, const SealedParameters& parameters);
  static Result<BoolExpr> parse(std::string_view input);
  static Result<void> check(BoolExpr& tree, const SealedParameters& parameters);
  // A condition is never None: a comparison with an abnormal value is false.
  static Result<PyRef> evaluate(const BoolExpr& tree, EvaluationContext& context);
  static MethodSignature replay_signature(std::string name);
  static Result<PyRef> replay(const BoolExpr& tree, const BoundArguments&, ReplayEntries& entries,
                              const SealedParameters& sealed, const FieldSlots& slots, const ReplayTimes& times,
                              BeforeData before_data);
};

Result<PyTypeObject*> condition_type();

}  // namespace vorelm
