// Conversions of method arguments to the values the library works on. Each returns
// a TypeError (as a library error) with the conversion message on a type mismatch;
// BoundArguments::convert adds the parameter name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The name of the object's type, as the interpreter shows it ("float", "ndarray").
std::string type_name_of(PyObject* object);
// "'<type name of given>' object cannot be converted to '<expected>'".
std::string conversion_message(PyObject* given, std::string_view expected);
// str(object) for a message, or "?" when str() fails (the failure is cleared).
std::string text_of(PyObject* object);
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

// A sequence other than a str whose items are all str, read in sequence order. A str
// is refused (it is a sequence of characters, almost never what the caller meant); a
// non-sequence gets the conversion message naming 'Sequence', an item that is not a
// str the one naming 'str'. Items are copied, since a sequence may hand out fresh
// objects that die as soon as they are read.
Result<std::vector<std::string>> to_text_list(PyObject* object);

// A token symbol with an optional second text, as the lending protocols take them.
using TokenPair = std::pair<std::string, std::optional<std::string>>;
// A sequence other than a str of 2-tuples (str, str or None). An item that is not a
// tuple gets the conversion message naming 'tuple'; a tuple of another length
// "expected tuple of length 2, but got tuple of length <n>"; a tuple item of the wrong
// type the conversion message naming 'str'.
Result<std::vector<TokenPair>> to_token_pair_list(PyObject* object);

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
