// The Python class Expression.
#pragma once

#include <string_view>

#include "borrow.h"
#include "module_state.h"
#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

struct ExpressionObject {
  PyObject_HEAD
  struct Body {
    BorrowFlag borrow;
    // The compiled state (checked tree and parameter signature) goes here; absent
    // while the object is uninitialised.
  } body;

  static constexpr std::string_view kClassName = "Expression";
  static PyTypeObject* python_type() { return module_state().expression_type; }
};

Result<PyTypeObject*> expression_type();

}  // namespace vorelm
