// The Python class Expression: a numeric expression compiled against sealed
// parameters, evaluated to a decimal.Decimal (None for an abnormal value).
#pragma once

#include <string_view>

#include "analysis/compile.h"
#include "compiled_object.h"
#include "module_state.h"
#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

struct ExpressionObject {
  PyObject_HEAD
  using Body = CompiledBody<CompiledExpression>;
  Body body;

  static constexpr std::string_view kClassName = "Expression";
  static PyTypeObject* python_type() { return module_state().expression_type; }
};

// What Expression supplies to CompiledMethods (see compiled_object.h).
struct ExpressionTraits {
  using Object = ExpressionObject;
  using Compiled = CompiledExpression;
  static constexpr std::string_view kClassName = ExpressionObject::kClassName;
  static Result<Compiled> compile(std::string_view input, const SealedParameters& parameters);
  static Result<NumExpr> parse(std::string_view input);
  static Result<void> check(NumExpr& tree, const SealedParameters& parameters);
  // None for NaN; otherwise decimal.Decimal of the canonical text, so the scale survives.
  static Result<PyRef> evaluate(const NumExpr& tree, EvaluationContext& context);
  static MethodSignature replay_signature(std::string name);
  // Float output may slide sums and means across instants (see as_of_data_source.h).
  static Result<PyRef> replay(const NumExpr& tree, const BoundArguments& bound, ReplayEntries& entries,
                              const SealedParameters& sealed, const FieldSlots& slots, const ReplayTimes& times,
                              BeforeData before_data);
};

Result<PyTypeObject*> expression_type();

}  // namespace vorelm
