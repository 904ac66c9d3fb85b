// The Python class SealedParameters: the frozen parameters every expression and
// condition is compiled and evaluated against.
#pragma once

#include <memory>
#include <string_view>

#include "borrow.h"
#include "module_state.h"
#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

class SealedParameters;  // the sealed content, defined by the core

struct SealedParametersObject {
  PyObject_HEAD
  struct Body {
    BorrowFlag borrow;
    // Absent while the object is uninitialised (made by the constructor, or restored
    // from a stored null).
    std::shared_ptr<const SealedParameters> internal;
  } body;

  static constexpr std::string_view kClassName = "SealedParameters";
  static PyTypeObject* python_type() { return module_state().sealed_parameters_type; }
};

Result<PyTypeObject*> sealed_parameters_type();

// The sealed content, or ValueError "Uninitialized SealedParameters".
Result<const SealedParameters*> sealed_content(const SealedParametersObject::Body& body);

}  // namespace vorelm
