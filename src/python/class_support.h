// What the four classes share: creating their type objects once, allocating and
// freeing instances whose C++ members live in a `body`, and the messages every class
// uses for an unusable object or constructor call.
#pragma once

#include <new>
#include <string>
#include <string_view>

#include "py_ref.h"
#include "python_error.h"
#include "support/error.h"

namespace vorelm {

// ValueError "Uninitialized <class name>".
Error uninitialized_error(std::string_view class_name);
// TypeError "Invalid args" (a constructor given an argument count it does not take).
Error invalid_args_error();

// Creates the type from `type_spec` on first call and keeps it in `slot` for the life of
// the process.
Result<PyTypeObject*> create_type_once(PyTypeObject*& slot, PyType_Spec& type_spec);

// Instances are laid out as PyObject_HEAD followed by `Body body`: the interpreter
// zero-fills the memory, the C++ members are constructed here and destroyed in
// deallocate_object.
template <class Object>
Result<Object*> allocate_object(PyTypeObject* type) {
  PyObject* raw = type->tp_alloc(type, 0);
  if (raw == nullptr) return Unexpected(fetch_python_error());
  auto* object = reinterpret_cast<Object*>(raw);
  new (&object->body) typename Object::Body();
  return object;
}

template <class Object>
void deallocate_object(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  using Body = typename Object::Body;
  reinterpret_cast<Object*>(self)->body.~Body();
  type->tp_free(self);
  Py_DECREF(type);  // instances of heap types own a reference to their type
}

}  // namespace vorelm
