/*
 * Defines the Python type vorelm.SealedParameters over SealedParametersObject. The constructor
 * accepts no arguments and leaves the object uninitialised. Only new_sealed_parameters produces
 * one that holds content, and the stored-form methods listed with the class restore one. str and
 * repr read the content through hold_shared, and print a fixed text when there is none. The type
 * object is created once and kept in the module state.
 */
#include "sealed_parameters.h"

#include <string>
#include <utility>

#include "class_support.h"
#include "conversions.h"
#include "display.h"
#include "frame.h"
#include "pickling.h"

namespace vorelm {

namespace {

std::string uninitialized_text() { return "SealedParameters { None }"; }

// Its first line is also the signature the constructor binds its arguments by.
constexpr char kSealedParametersDoc[] = "SealedParameters()\n--\n\n";

PyObject* sealed_parameters_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // The signature is parsed once from the docstring's first line, so any argument is refused by
  // bind_arguments before an object is allocated.
  static const MethodSignature signature = MethodSignature::constructor(text_signature(kSealedParametersDoc));
  return run_frame([&]() -> Result<PyRef> {
    VORELM_TRY(bind_arguments(signature, args, kwargs));
    SealedParametersObject* object = VORELM_TRY(allocate_object<SealedParametersObject>(type));
    return PyRef::steal(reinterpret_cast<PyObject*>(object));
  });
}

PyObject* sealed_parameters_str(PyObject* self) {
  return run_frame([&]() -> Result<PyRef> {
    auto hold = VORELM_TRY(hold_shared(reinterpret_cast<SealedParametersObject*>(self)));
    const auto& internal = hold.body().internal;
    // An uninitialised object prints "SealedParameters { None }" rather than failing.
    PyRef text = new_text(internal ? internal->describe() : uninitialized_text());
    if (!text) return Unexpected(fetch_python_error());
    return text;
  });
}

PyObject* sealed_parameters_repr(PyObject* self) {
  return run_frame([&]() -> Result<PyRef> {
    auto hold = VORELM_TRY(hold_shared(reinterpret_cast<SealedParametersObject*>(self)));
    const auto& internal = hold.body().internal;
    PyRef text = new_text(internal ? "<vorelm.SealedParameters " + internal->parameters().summary() +
                                         " signature=" + internal->signature().hex() + ">"
                                   : std::string("<vorelm.SealedParameters uninitialised>"));
    if (!text) return Unexpected(fetch_python_error());
    return text;
  });
}

// Methods, in the order the class lists them: to_json, from_json, __getstate__,
// __setstate__ (they arrive with the stored forms).
PyMethodDef sealed_parameters_methods[] = {
    VORELM_SEALED_PARAMETERS_STORED_FORM_METHODS,
    VORELM_DISPLAY_METHODS,
    {nullptr, nullptr, 0, nullptr},
};

// The dealloc slot destroys the Body, releasing this object's share of the content.
PyType_Slot sealed_parameters_slots[] = {
    {Py_tp_doc, const_cast<char*>(kSealedParametersDoc)},
    {Py_tp_new, reinterpret_cast<void*>(sealed_parameters_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(deallocate_object<SealedParametersObject>)},
    {Py_tp_str, reinterpret_cast<void*>(sealed_parameters_str)},
    {Py_tp_repr, reinterpret_cast<void*>(sealed_parameters_repr)},
    {Py_tp_methods, sealed_parameters_methods},
    {0, nullptr},
};

// BASETYPE allows subclasses. IMMUTABLETYPE stops attributes from being set on the type itself.
PyType_Spec sealed_parameters_spec = {
    "vorelm.SealedParameters",
    sizeof(SealedParametersObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_IMMUTABLETYPE,
    sealed_parameters_slots,
};

}  // namespace

Result<PyTypeObject*> sealed_parameters_type() {
  return create_type_once(module_state().sealed_parameters_type, sealed_parameters_spec);
}

Result<const SealedParameters*> sealed_content(const SealedParametersObject::Body& body) {
  // Refuses an object that is still uninitialised, with the class name in the error.
  if (!body.internal) return Unexpected(uninitialized_error(SealedParametersObject::kClassName));
  return body.internal.get();
}

Result<PyRef> new_sealed_parameters(SealedParameters sealed) {
  PyTypeObject* type = VORELM_TRY(sealed_parameters_type());
  SealedParametersObject* object = VORELM_TRY(allocate_object<SealedParametersObject>(type));
  // The new object is owned by `result` before the content is built, so it is freed if building
  // the content throws.
  PyRef result = PyRef::steal(reinterpret_cast<PyObject*>(object));
  object->body.internal = std::make_shared<const SealedParameters>(std::move(sealed));
  return result;
}

}  // namespace vorelm
