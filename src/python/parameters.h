// The Python class Parameters: the builder of everything an expression is compiled
// against.
#pragma once

#include <string_view>

#include "borrow.h"
#include "module_state.h"
#include "py_ref.h"
#include "support/error.h"
#include "support/time.h"

namespace vorelm {

struct ParametersObject {
  PyObject_HEAD
  struct Body {
    BorrowFlag borrow;
    // The builder value; until the core builder is wired in, the start date it is
    // created from.
    UtcInstant start_date;
  } body;

  static constexpr std::string_view kClassName = "Parameters";
  static PyTypeObject* python_type() { return module_state().parameters_type; }
};

Result<PyTypeObject*> parameters_type();

}  // namespace vorelm
