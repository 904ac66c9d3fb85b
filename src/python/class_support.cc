/*
 * Creates each class's type object on demand and builds the two errors every class raises for
 * unusable objects and constructor calls.
 */
#include "class_support.h"

namespace vorelm {

Error uninitialized_error(std::string_view class_name) {
  return python_error(PyExc_ValueError, "Uninitialized " + std::string(class_name));
}

Error invalid_args_error() { return python_error(PyExc_TypeError, "Invalid args"); }

// slot stays null when creation fails, so the next call tries again.
Result<PyTypeObject*> create_type_once(PyTypeObject*& slot, PyType_Spec& type_spec) {
  if (slot == nullptr) {
    PyObject* type = PyType_FromSpec(&type_spec);
    if (type == nullptr) return Unexpected(fetch_python_error());
    slot = reinterpret_cast<PyTypeObject*>(type);
  }
  return slot;
}

}  // namespace vorelm
