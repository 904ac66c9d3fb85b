/*
 * Forwards notebook HTML rendering to Python: each _repr_html_ call imports vorelm._display, looks
 * up the named function and calls it with the object, handing any Python failure to run_frame as a
 * library Error.
 */
#include "display.h"

#include "frame.h"
#include "python_error.h"

namespace vorelm {

Result<PyRef> call_display(const char* function, PyObject* argument) {
  PyRef module = PyRef::steal(PyImport_ImportModule("vorelm._display"));
  if (!module) return Unexpected(fetch_python_error());
  PyRef callable = PyRef::steal(PyObject_GetAttrString(module.get(), function));
  if (!callable) return Unexpected(fetch_python_error());
  PyRef result = PyRef::steal(PyObject_CallOneArg(callable.get(), argument));
  if (!result) return Unexpected(fetch_python_error());
  return result;
}

PyObject* repr_html(PyObject* self, PyObject*) {
  return run_frame([&]() -> Result<PyRef> { return call_display("html", self); });
}

}  // namespace vorelm
