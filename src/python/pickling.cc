/*
 * Turns sealed parameters, expressions and conditions into bytes for pickling and back, and sealed
 * parameters into JSON text and back. Each getter takes a shared hold, runs a persist encoder
 * inside with_walk_stack and wraps the bytes; each setter takes an exclusive hold, requires a
 * bytes state, decodes it and only then replaces the object's content. Failures reported by the
 * encoders and decoders in getstate, setstate and to_json reach Python as ValueError. Expression
 * and Condition share the two templates; SealedParameters has its own pair because its content is
 * a shared pointer that may be empty.
 */
#include "pickling.h"

#include <optional>
#include <string>

#include "borrow.h"
#include "condition.h"
#include "conversions.h"
#include "expression.h"
#include "frame.h"
#include "persist/stored_forms.h"
#include "python_error.h"
#include "sealed_parameters.h"
#include "support/stack_limit.h"

namespace vorelm {

namespace {

// Stored forms that do not read back reach Python as ValueError with the reader's text.
Error state_error(const Error& error) { return python_error(PyExc_ValueError, error.message()); }

Result<PyRef> new_bytes(const std::string& bytes) {
  // The size is passed explicitly, so embedded zero bytes are kept.
  PyRef result = PyRef::steal(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
  if (!result) return Unexpected(fetch_python_error());
  return result;
}

std::string_view bytes_view(PyObject* bytes) {
  return std::string_view(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
}

template <class Object, class Encode>
PyObject* compiled_getstate(PyObject* self, Encode encode) {
  return run_frame([&]() -> Result<PyRef> {
    auto hold = VORELM_TRY(hold_shared(reinterpret_cast<Object*>(self)));
    const auto& compiled = hold.body().compiled;
    // The encoder is given null when the object has no compiled content. There are two layers:
    // VORELM_TRY passes on a failure of with_walk_stack itself, leaving `bytes` as the encoder's
    // own result, whose error becomes ValueError below.
    auto bytes = VORELM_TRY(with_walk_stack([&] { return encode(compiled ? &*compiled : nullptr); }));
    if (!bytes) return Unexpected(state_error(bytes.error()));
    return new_bytes(*bytes);
  });
}

template <class Object, class Decode>
PyObject* compiled_setstate(PyObject* self, PyObject* state, Decode decode) {
  return run_frame([&]() -> Result<PyRef> {
    auto hold = VORELM_TRY(hold_exclusive(reinterpret_cast<Object*>(self)));
    // The view taken next reads the bytes object without copying; it is used only inside this
    // call, while `state` is alive.
    PyObject* bytes = VORELM_TRY(to_bytes(state));
    auto decoded = decode(bytes_view(bytes));
    if (!decoded) return Unexpected(state_error(decoded.error()));
    // Content is replaced only after a full decode, so a state that does not read back leaves the
    // object as it was.
    hold.body().set_compiled(std::move(*decoded));
    return PyRef::borrow(Py_None);
  });
}

}  // namespace

PyObject* sealed_parameters_to_json(PyObject* self, PyObject*) {
  return run_frame([&]() -> Result<PyRef> {
    auto hold = VORELM_TRY(hold_shared(reinterpret_cast<SealedParametersObject*>(self)));
    // Encoded under with_walk_stack, as in compiled_getstate; an error from the encoder itself
    // becomes ValueError.
    auto text = VORELM_TRY(with_walk_stack([&] { return persist::sealed_to_json(hold.body().internal.get()); }));
    if (!text) return Unexpected(python_error(PyExc_ValueError, text.error().message()));
    PyRef result = new_text(*text);
    if (!result) return Unexpected(fetch_python_error());
    return result;
  });
}

PyObject* sealed_parameters_from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature(text_signature(kSealedFromJsonDoc), SealedParametersObject::kClassName);
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    std::string_view data = VORELM_TRY(bound.convert(0, to_text));
    // An error from the reader is passed on as is, not turned into ValueError.
    std::optional<SealedParameters> sealed = VORELM_TRY(persist::sealed_from_json(data));
    if (sealed) return new_sealed_parameters(std::move(*sealed));
    // When the reader yields no value, the result is a SealedParameters object allocated with no
    // internal content.
    PyTypeObject* type = VORELM_TRY(sealed_parameters_type());
    SealedParametersObject* object = VORELM_TRY(allocate_object<SealedParametersObject>(type));
    return PyRef::steal(reinterpret_cast<PyObject*>(object));
  });
}

PyObject* sealed_parameters_getstate(PyObject* self, PyObject*) {
  return run_frame([&]() -> Result<PyRef> {
    auto hold = VORELM_TRY(hold_shared(reinterpret_cast<SealedParametersObject*>(self)));
    auto bytes = VORELM_TRY(with_walk_stack([&] { return persist::encode_sealed_state(hold.body().internal.get()); }));
    if (!bytes) return Unexpected(state_error(bytes.error()));
    return new_bytes(*bytes);
  });
}

PyObject* sealed_parameters_setstate(PyObject* self, PyObject* state) {
  return run_frame([&]() -> Result<PyRef> {
    auto hold = VORELM_TRY(hold_exclusive(reinterpret_cast<SealedParametersObject*>(self)));
    PyObject* bytes = VORELM_TRY(to_bytes(state));
    auto decoded = persist::decode_sealed_state(bytes_view(bytes));
    if (!decoded) return Unexpected(state_error(decoded.error()));
    // A decoded empty value clears `internal`, so an object pickled without content reads back
    // without content. Assigning a new shared pointer replaces only this object's pointer; other
    // holders of the old content keep it.
    if (*decoded) {
      hold.body().internal = std::make_shared<const SealedParameters>(std::move(**decoded));
    } else {
      hold.body().internal.reset();
    }
    return PyRef::borrow(Py_None);
  });
}

PyObject* expression_getstate(PyObject* self, PyObject*) {
  return compiled_getstate<ExpressionObject>(self, persist::encode_expression_state);
}

PyObject* expression_setstate(PyObject* self, PyObject* state) {
  return compiled_setstate<ExpressionObject>(self, state, persist::decode_expression_state);
}

PyObject* condition_getstate(PyObject* self, PyObject*) {
  return compiled_getstate<ConditionObject>(self, persist::encode_condition_state);
}

PyObject* condition_setstate(PyObject* self, PyObject* state) {
  return compiled_setstate<ConditionObject>(self, state, persist::decode_condition_state);
}

}  // namespace vorelm
