/*
 * Moves errors between Python's raised-exception state and the module's Error values.
 * fetch_python_error takes the pending exception into an Error, and python_error builds a new
 * exception of a given type; raise_error sets one back, reusing a sole wrapped Python exception or
 * else raising RuntimeError with the error's full text, adding notes in both cases.
 * raise_current_cpp_exception maps a C++ exception in flight onto a Python one. Before Python 3.12
 * the raised-exception helpers build the single-object form from the fetch and restore triple.
 */
#include "python_error.h"

#include <new>

#include "error_notes.h"
#include "exceptions.h"

namespace vorelm {

namespace {

// The raised exception as one object (null when none is raised), and back.
PyObject* take_raised_exception() {
#if PY_VERSION_HEX >= 0x030C0000
  return PyErr_GetRaisedException();
#else
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return nullptr;
  // Normalizing makes `value` an exception instance even when only a type was raised; the
  // traceback is then attached to it, since only `value` is kept.
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return value;
#endif
}

void set_raised_exception(PyObject* exception /* stolen */) {
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(exception);
#else
  // PyErr_Restore steals all three, so the type gets a new reference and the traceback comes back
  // as a new reference from its getter.
  PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exception))), exception,
                PyException_GetTraceback(exception));
#endif
}

std::string utf8_of(PyObject* str) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  // On encoding failure the error is cleared and an empty string is returned, so describing leaves
  // no new exception set.
  if (data == nullptr) {
    PyErr_Clear();
    return std::string();
  }
  return std::string(data, static_cast<size_t>(size));
}

// Plain constants: raise_internal_failure runs inside catch blocks and must not allocate.
constexpr std::string_view kGenericInternalFailure = "internal failure without further detail";
constexpr std::string_view kNoExceptionSet = "a Python call failed without raising an exception";

}  // namespace

// Gives "QualName: text", for example "ValueError: bad value". A type whose qualified name can't
// be read falls back to tp_name.
std::string PythonException::describe() const {
  // Rendering may run while another exception is pending; keep it untouched.
  PyObject* pending = take_raised_exception();
  PyObject* exception = exception_.get();
  std::string out;
  PyRef name = PyRef::steal(PyType_GetQualName(Py_TYPE(exception)));
  if (name) {
    out = utf8_of(name.get());
  } else {
    PyErr_Clear();
    out = Py_TYPE(exception)->tp_name;
  }
  PyRef text = PyRef::steal(PyObject_Str(exception));
  if (text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text.get(), &size);
    if (data != nullptr) {
      out += ": ";
      out.append(data, static_cast<size_t>(size));
    } else {
      // A str() result that cannot be encoded as UTF-8 is treated like a failed str().
      text = PyRef();
    }
  }
  if (!text) {
    PyErr_Clear();
    out += ": <exception str() failed>";
  }
  // Put back last, after every call above has cleared whatever it raised.
  if (pending != nullptr) set_raised_exception(pending);
  return out;
}

Error python_exception_error(PyRef exception) {
  return Error(std::make_shared<const PythonException>(std::move(exception)));
}

PyRef new_text(std::string_view text) {
  // With "replace", invalid UTF-8 becomes U+FFFD instead of failing, so a null result comes from
  // allocation, not from bad text.
  return PyRef::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

// If building the message or calling the type fails, the Error holds the exception raised by that
// failure instead.
Error python_error(PyObject* type, std::string_view message) {
  PyRef text = new_text(message);
  if (!text) return fetch_python_error();
  PyRef exception = PyRef::steal(PyObject_CallOneArg(type, text.get()));
  if (!exception) return fetch_python_error();
  return python_exception_error(std::move(exception));
}

Error fetch_python_error() {
  PyObject* exception = take_raised_exception();
  if (exception == nullptr) return Error(std::string(kNoExceptionSet));
  return python_exception_error(PyRef::steal(exception));
}

// Counts only an Error with no causes whose foreign part is a PythonException; the pointer is
// borrowed and lives as long as the Error.
PyObject* sole_python_exception(const Error& error) {
  if (error.has_causes() || !error.foreign()) return nullptr;
  auto* python = dynamic_cast<const PythonException*>(error.foreign().get());
  return python ? python->exception() : nullptr;
}

// Subclasses of Exception other than MemoryError count; exceptions outside Exception, such as
// KeyboardInterrupt and SystemExit, do not.
bool is_conversion_failure(PyObject* exception) {
  return PyErr_GivenExceptionMatches(exception, PyExc_Exception) &&
         !PyErr_GivenExceptionMatches(exception, PyExc_MemoryError);
}

bool must_pass_through(const Error& error) {
  PyObject* exception = sole_python_exception(error);
  return exception != nullptr && !is_conversion_failure(exception);
}

void raise_error(const Error& error) {
  // Py_NewRef because setting the exception steals a reference, while the Error keeps its own.
  if (PyObject* exception = sole_python_exception(error)) {
    add_notes(exception, error_notes(error));
    set_raised_exception(Py_NewRef(exception));
    return;
  }
  PyRef text = new_text(error.full_text());
  if (!text) return;  // MemoryError is already raised
  PyRef exception = PyRef::steal(PyObject_CallOneArg(PyExc_RuntimeError, text.get()));
  // If constructing the RuntimeError fails, the exception from that failure stays raised.
  if (!exception) return;
  add_notes(exception.get(), error_notes(error));
  set_raised_exception(exception.release());
}

void raise_internal_failure(std::string_view message) {
  Result<PyObject*> type = internal_failure_type();
  // If the internal-failure type cannot be obtained, its own error is raised instead.
  if (!type) {
    raise_error(type.error());
    return;
  }
  PyRef text = new_text(message.empty() ? kGenericInternalFailure : message);
  if (!text) return;
  PyErr_SetObject(*type, text.get());
}

// Must run inside a catch block, since the bare throw rethrows the exception in flight. Handlers
// are tried in order: bad_alloc becomes MemoryError, and a non-standard exception passes an empty
// message, which raise_internal_failure replaces with the generic text.
void raise_current_cpp_exception() noexcept {
  try {
    throw;
  } catch (const InternalFailure& failure) {
    raise_internal_failure(failure.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& other) {
    raise_internal_failure(other.what());
  } catch (...) {
    raise_internal_failure("");
  }
}

}  // namespace vorelm
