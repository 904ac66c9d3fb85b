/*
 * Converts Python argument objects into the values the library works on. When a type does not fit,
 * each conversion returns a library Error carrying a TypeError. The list conversions share one
 * private walker: it refuses a str, checks the sequence protocol, and holds each item as a new
 * reference while a visitor copies what it needs out of it. Messages are built from the object's
 * type name, with the raw tp_name as the fallback when that name cannot be fetched.
 */
#include "conversions.h"

namespace vorelm {

namespace {

// A str passed where a list is expected would otherwise be read character by character.
std::string str_as_list_message(std::string_view list_kind) {
  return "'str' object cannot be converted to a list of " + std::string(list_kind) +
         ": pass a list or tuple, not a single str";
}

// Example: tuple_length_message(2, 3) gives "expected tuple of length 2, but got tuple of length
// 3".
std::string tuple_length_message(Py_ssize_t expected, Py_ssize_t given) {
  return "expected tuple of length " + std::to_string(expected) + ", but got tuple of length " +
         std::to_string(given);
}

// Checks that `object` is a sequence other than a str and visits its items in order;
// `visit` receives a borrowed item and returns Result<void>.
template <class Visit>
Result<void> for_each_sequence_item(PyObject* object, std::string_view list_kind, Visit&& visit) {
  // The str test must come before PySequence_Check, which a str passes; without it "ab" would be
  // read as two one-character items.
  if (PyUnicode_Check(object)) return Unexpected(python_error(PyExc_TypeError, str_as_list_message(list_kind)));
  if (!PySequence_Check(object)) return Unexpected(conversion_error(object, kSequenceTypeName));
  // PySequence_Size can run the object's own __len__; a negative size means an exception is set,
  // and it is moved into the Error.
  Py_ssize_t size = PySequence_Size(object);
  if (size < 0) return Unexpected(fetch_python_error());
  for (Py_ssize_t i = 0; i < size; ++i) {
    // PySequence_GetItem returns a new reference, and steal makes the PyRef release it on every
    // exit from this iteration, including an early return from VORELM_TRY.
    PyRef item = PyRef::steal(PySequence_GetItem(object, i));
    if (!item) return Unexpected(fetch_python_error());
    // The first failing item ends the walk, and its error is returned unchanged.
    VORELM_TRY(visit(item.get()));
  }
  return {};
}

}  // namespace

Error changed_size_error(std::string_view name) {
  return python_error(PyExc_RuntimeError, std::string(name) + " changed size while it was read");
}

// Example: indices 65535 and 131071 trigger the check, while index 0 and 65534 do not.
Result<void> check_signals_every(Py_ssize_t index) {
  // A pending Ctrl-C is looked at once every 65536 items: often enough to stop within a
  // millisecond, rarely enough to cost nothing.
  if ((index & 0xFFFF) == 0xFFFF && PyErr_CheckSignals() < 0) return Unexpected(fetch_python_error());
  return {};
}

std::string type_name_of(PyObject* object) {
  // PyType_GetName returns a new str; when it or the UTF-8 read fails, the error indicator is set,
  // and it is cleared before falling back to tp_name.
  PyRef name = PyRef::steal(PyType_GetName(Py_TYPE(object)));
  Py_ssize_t size = 0;
  const char* data = name ? PyUnicode_AsUTF8AndSize(name.get(), &size) : nullptr;
  if (data == nullptr) {
    // Clearing is needed so that no stray exception stays set while the caller goes on to build
    // and raise its own error.
    PyErr_Clear();
    return Py_TYPE(object)->tp_name;
  }
  return std::string(data, static_cast<size_t>(size));
}

std::string conversion_message(PyObject* given, std::string_view expected) {
  return "'" + type_name_of(given) + "' object cannot be converted to '" + std::string(expected) + "'";
}

// PyObject_Str can run user code and fail; returning "?" keeps the building of a message from
// failing in turn.
std::string text_of(PyObject* object) {
  PyRef text = PyRef::steal(PyObject_Str(object));
  const char* data = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
  if (data == nullptr) {
    PyErr_Clear();
    return "?";
  }
  return data;
}

Error conversion_error(PyObject* given, std::string_view expected) {
  return python_error(PyExc_TypeError, conversion_message(given, expected));
}

Result<std::string_view> to_text(PyObject* object) {
  if (!PyUnicode_Check(object)) return Unexpected(conversion_error(object, kTextTypeName));
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) return Unexpected(fetch_python_error());  // lone surrogates: UnicodeEncodeError
  // The view points into the UTF-8 buffer the str object keeps, so it stays valid only while that
  // str lives.
  return std::string_view(data, static_cast<size_t>(size));
}

Result<std::optional<std::string_view>> to_optional_text(PyObject* object) {
  if (object == Py_None) return std::optional<std::string_view>();
  return VORELM_TRY(to_text(object));
}

Result<std::vector<std::string>> to_text_list(PyObject* object) {
  std::vector<std::string> texts;
  VORELM_TRY(for_each_sequence_item(object, "'" + std::string(kTextTypeName) + "'", [&](PyObject* item) -> Result<void> {
    // The item is copied into an owned string because the walker releases the item as soon as
    // visit returns.
    texts.emplace_back(VORELM_TRY(to_text(item)));
    return {};
  }));
  return texts;
}

Result<std::vector<TokenPair>> to_token_pair_list(PyObject* object) {
  std::vector<TokenPair> pairs;
  VORELM_TRY(for_each_sequence_item(object, "token pairs", [&](PyObject* item) -> Result<void> {
    // PyTuple_Check accepts tuples and their subclasses only, so a two-item list such as [symbol,
    // None] is refused.
    if (!PyTuple_Check(item)) return Unexpected(conversion_error(item, kTupleTypeName));
    Py_ssize_t length = PyTuple_GET_SIZE(item);
    // The length is checked before PyTuple_GET_ITEM, which does no bounds check of its own.
    if (length != 2) return Unexpected(python_error(PyExc_TypeError, tuple_length_message(2, length)));
    std::string_view symbol = VORELM_TRY(to_text(PyTuple_GET_ITEM(item, 0)));
    std::optional<std::string_view> second = VORELM_TRY(to_optional_text(PyTuple_GET_ITEM(item, 1)));
    // Both texts are copied, since the views point into items of a tuple the walker releases after
    // this visit.
    pairs.emplace_back(std::string(symbol), second ? std::optional<std::string>(*second) : std::nullopt);
    return {};
  }));
  return pairs;
}

// The same borrowed pointer is returned and no reference is added, so it is valid only while the
// caller's argument lives.
Result<PyObject*> to_dict(PyObject* object) {
  if (!PyDict_Check(object)) return Unexpected(conversion_error(object, kDictTypeName));
  return object;
}

// PyBytes_Check also accepts subclasses of bytes; bytearray and memoryview are refused.
Result<PyObject*> to_bytes(PyObject* object) {
  if (!PyBytes_Check(object)) return Unexpected(conversion_error(object, kBytesTypeName));
  return object;
}

}  // namespace vorelm
