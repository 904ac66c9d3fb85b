// The Python class SealedParameters: the frozen parameters every expression and
// condition is compiled and evaluated against.
#pragma once

#include <memory>
#include <string_view>

#include "borrow.h"
#include "module_state.h"
#include "params/sealed_parameters.h"
#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

struct SealedParametersObject {
  PyObject_HEAD
  struct Body {
    BorrowFlag borrow;
    // Absent while the object is uninitialised (made by the constructor, or restored
    // from a stored null). Never changed in place: a new state replaces the pointer.
    std::shared_ptr<const SealedParameters> internal;
  } body;

  static constexpr std::string_view kClassName = "SealedParameters";
  static PyTypeObject* python_type() { return module_state().sealed_parameters_type; }
};

Result<PyTypeObject*> sealed_parameters_type();

// Whether `remembered` still names the sealed content `current`. Compared by owner, not
// by address: a content freed since and another made at the same place is not the same.
inline bool same_content(const std::weak_ptr<const SealedParameters>& remembered,
                         const std::shared_ptr<const SealedParameters>& current) {
  return !remembered.owner_before(current) && !current.owner_before(remembered) && !remembered.expired();
}

// The sealed content, or ValueError "Uninitialized SealedParameters".
Result<const SealedParameters*> sealed_content(const SealedParametersObject::Body& body);

// A new, initialised SealedParameters object holding `sealed`.
Result<PyRef> new_sealed_parameters(SealedParameters sealed);

}  // namespace vorelm
