// The Python class Parameters: the builder of everything an expression is compiled
// against.
#pragma once

#include <optional>
#include <string_view>

#include "borrow.h"
#include "module_state.h"
#include "params/parameters.h"
#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

struct ParametersObject {
  PyObject_HEAD
  struct Body {
    BorrowFlag borrow;
    // Set by the constructor before the object is handed out; empty only between
    // allocation and that point.
    std::optional<Parameters> parameters;
  } body;

  static constexpr std::string_view kClassName = "Parameters";
  static PyTypeObject* python_type() { return module_state().parameters_type; }
};

Result<PyTypeObject*> parameters_type();

}  // namespace vorelm
