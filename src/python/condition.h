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

Result<PyTypeObject*> condition_type();

}  // namespace vorelm
