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

Result<PyTypeObject*> expression_type();

}  // namespace vorelm
