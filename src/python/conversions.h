// Conversions of method arguments to the values the library works on. Each returns
// a TypeError (as a library error) with the conversion message on a type mismatch;
// BoundArguments::convert adds the parameter name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "borrow.h"
#include "py_ref.h"
#include "python_error.h"
#include "support/error.h"

namespace vorelm {

// Names of the built-in types in conversion messages.
inline constexpr std::string_view kTextTypeName = "str";
inline constexpr std::string_view kDictTypeName = "dict";
inline constexpr std::string_view kDateTimeTypeName = "datetime";
inline constexpr std::string_view kBytesTypeName = "bytes";
inline constexpr std::string_view kTupleTypeName = "tuple";
inline constexpr std::string_view kSequenceTypeName = "Sequence";
inline constexpr std::string_view kArrayTypeName = "ndarray";

// "'<type name of given>' object cannot be converted to '<expected>'".
std::string conversion_message(PyObject* given, std::string_view expected);
// TypeError with the conversion message.
Error conversion_error(PyObject* given, std::string_view expected);

// The text of a str (valid while the str lives: the caller's arguments outlive the call).
Result<std::string_view> to_text(PyObject* object);
// None is absent.
Result<std::optional<std::string_view>> to_optional_text(PyObject* object);
// The dict itself (borrowed).
Result<PyObject*> to_dict(PyObject* object);
// The bytes object itself (borrowed).
Result<PyObject*> to_bytes(PyObject* object);

// An instance of one of the module's classes (or of a subclass), held shared for the
// call. `Object` provides `python_type()` and `kClassName`.
template <class Object>
Result<SharedHold<Object>> to_instance(PyObject* object) {
  if (!PyObject_TypeCheck(object, Object::python_type())) {
    return Unexpected(conversion_error(object, Object::kClassName));
  }
  return hold_shared(reinterpret_cast<Object*>(object));
}

}  // namespace vorelm
