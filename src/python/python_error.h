// Python exceptions as library errors, and library errors as Python exceptions.
//
// Inside the module every failure travels as an Error value. A Python exception that
// has to travel through library code (a data error made by the input decoding, a
// conversion failure, an exception raised by a C API call) is wrapped in a
// PythonException link; at the end of the method frame raise_error() decides what
// the caller sees.
#pragma once

#include <string>
#include <string_view>

#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

// A Python exception instance carried through the library. Created and destroyed
// with the interpreter lock held, like every value of the Python layer.
class PythonException final : public ForeignError {
 public:
  explicit PythonException(PyRef exception) : exception_(std::move(exception)) {}
  PyObject* exception() const { return exception_.get(); }
  // "QualifiedTypeName: str()", or "QualifiedTypeName: <exception str() failed>".
  std::string describe() const override;

 private:
  PyRef exception_;
};

// Wraps an exception instance.
Error python_exception_error(PyRef exception);
// A new exception of `type` whose single argument is `message`, wrapped.
Error python_error(PyObject* type, std::string_view message);
// Takes the exception currently raised (which a failed C API call left behind).
Error fetch_python_error();

// The wrapped exception when `error` is exactly one Python exception link, else null.
PyObject* sole_python_exception(const Error& error);

// Whether a raised exception (its type or instance) may be taken as a failed
// conversion: ordinary exceptions may; KeyboardInterrupt, SystemExit, MemoryError and
// the other non-ordinary ones must reach the caller unchanged.
bool is_conversion_failure(PyObject* exception);
// Whether `error` is one Python exception that is no conversion failure, and so must
// be passed on as it is rather than reported as one.
bool must_pass_through(const Error& error);

// Raises `error` in the interpreter: a sole wrapped exception is raised as itself;
// anything else becomes RuntimeError with the error's full text.
void raise_error(const Error& error);

// Raises the module's internal-failure exception (derived from BaseException only).
void raise_internal_failure(std::string_view message);

// Converts the C++ exception being handled (call only inside a catch block) into a
// Python exception: InternalFailure to the internal-failure exception,
// std::bad_alloc to MemoryError, anything else to the internal-failure exception.
void raise_current_cpp_exception() noexcept;

// A new str from UTF-8 text; invalid bytes are replaced rather than failing.
PyRef new_text(std::string_view text);

}  // namespace vorelm
