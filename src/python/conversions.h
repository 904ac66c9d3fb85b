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

// Visits the items of a list or tuple (what PySequence_Fast returns) in order. Each item is
// held while `visit` runs, since visiting may run the caller's code (an item's __index__,
// a time zone's __eq__), which may shrink or clear a list; a list whose length changed is
// refused. Ctrl-C is honoured every so many items. `name` names the sequence in the error.
Error changed_size_error(std::string_view name);
Result<void> check_signals_every(Py_ssize_t index);

template <class Visit>
Result<void> for_each_fast_item(PyObject* items, std::string_view name, Visit&& visit) {
  const Py_ssize_t size = PySequence_Fast_GET_SIZE(items);
  for (Py_ssize_t i = 0; i < size; ++i) {
    if (PySequence_Fast_GET_SIZE(items) != size) return Unexpected(changed_size_error(name));
    VORELM_TRY(check_signals_every(i));
    PyRef item = PyRef::borrow(PySequence_Fast_GET_ITEM(items, i));
    VORELM_TRY(visit(item.get(), static_cast<size_t>(i)));
  }
  if (PySequence_Fast_GET_SIZE(items) != size) return Unexpected(changed_size_error(name));
  return {};
}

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
