#include "conversions.h"

namespace vorelm {

std::string conversion_message(PyObject* given, std::string_view expected) {
  std::string type_name;
  PyRef name = PyRef::steal(PyType_GetName(Py_TYPE(given)));
  Py_ssize_t size = 0;
  const char* data = name ? PyUnicode_AsUTF8AndSize(name.get(), &size) : nullptr;
  if (data != nullptr) {
    type_name.assign(data, static_cast<size_t>(size));
  } else {
    PyErr_Clear();
    type_name = Py_TYPE(given)->tp_name;
  }
  return "'" + type_name + "' object cannot be converted to '" + std::string(expected) + "'";
}

Error conversion_error(PyObject* given, std::string_view expected) {
  return python_error(PyExc_TypeError, conversion_message(given, expected));
}

Result<std::string_view> to_text(PyObject* object) {
  if (!PyUnicode_Check(object)) return Unexpected(conversion_error(object, kTextTypeName));
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) return Unexpected(fetch_python_error());  // lone surrogates: UnicodeEncodeError
  return std::string_view(data, static_cast<size_t>(size));
}

Result<std::optional<std::string_view>> to_optional_text(PyObject* object) {
  if (object == Py_None) return std::optional<std::string_view>();
  return VORELM_TRY(to_text(object));
}

Result<PyObject*> to_dict(PyObject* object) {
  if (!PyDict_Check(object)) return Unexpected(conversion_error(object, kDictTypeName));
  return object;
}

Result<PyObject*> to_bytes(PyObject* object) {
  if (!PyBytes_Check(object)) return Unexpected(conversion_error(object, kBytesTypeName));
  return object;
}

}  // namespace vorelm
