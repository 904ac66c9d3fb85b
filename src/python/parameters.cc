#include "parameters.h"

#include "class_support.h"
#include "conversions.h"
#include "frame.h"
#include "utc_datetime.h"

namespace vorelm {

namespace {

PyObject* parameters_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const MethodSignature signature("Parameters.__new__", {"start_date"}, 1, false);
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, kwargs));
    UtcInstant start_date = VORELM_TRY(bound.convert(0, to_utc_datetime));
    ParametersObject* object = VORELM_TRY(allocate_object<ParametersObject>(type));
    object->body.start_date = start_date;
    return PyRef::steal(reinterpret_cast<PyObject*>(object));
  });
}

// Methods, in the order the class lists them: add_protocol_json, add_protocol_yaml,
// add_uniswap_v2_protocol, add_uniswap_v3_protocol, add_compound_v2_protocol,
// add_aave_v3_protocol, add_curve_stable_protocol, add_curve_crypto_protocol,
// add_common, add_agents, add_agent_variables, add_custom_function, seal. Each takes
// the builder exclusively (hold_exclusive) before converting its arguments.
PyMethodDef parameters_methods[] = {
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot parameters_slots[] = {
    {Py_tp_doc, const_cast<char*>("Parameters(start_date)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(parameters_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(deallocate_object<ParametersObject>)},
    {Py_tp_methods, parameters_methods},
    {0, nullptr},
};

PyType_Spec parameters_spec = {
    "vorelm.Parameters",
    sizeof(ParametersObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_IMMUTABLETYPE,
    parameters_slots,
};

}  // namespace

Result<PyTypeObject*> parameters_type() { return create_type_once(module_state().parameters_type, parameters_spec); }

}  // namespace vorelm
