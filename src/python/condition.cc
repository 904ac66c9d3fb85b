#include "condition.h"

#include "class_support.h"
#include "compiled_object.h"
#include "conversions.h"
#include "frame.h"

namespace vorelm {

namespace {

PyObject* condition_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return run_frame([&]() -> Result<PyRef> {
    std::optional<CompileArguments> compile =
        VORELM_TRY(compile_constructor_arguments(ConditionObject::kClassName, args, kwargs));
    ConditionObject* object = VORELM_TRY(allocate_object<ConditionObject>(type));
    PyRef result = PyRef::steal(reinterpret_cast<PyObject*>(object));
    if (compile) {
      // No initialised SealedParameters can exist before sealing is available, so
      // this point is not reachable yet; compilation is wired in here.
      internal_failure("Condition compilation is not available in this build");
    }
    return result;
  });
}

// Methods, in the order the class lists them: expected_data, expected_time_range,
// eval, __setstate__, __getstate__, get_syntax_tree; __str__ goes in Py_tp_str.
PyMethodDef condition_methods[] = {
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot condition_slots[] = {
    {Py_tp_doc, const_cast<char*>("Condition(self, /, input, parameters)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(condition_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(deallocate_object<ConditionObject>)},
    {Py_tp_methods, condition_methods},
    {0, nullptr},
};

PyType_Spec condition_spec = {
    "vorelm.Condition",
    sizeof(ConditionObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_IMMUTABLETYPE,
    condition_slots,
};

}  // namespace

Result<PyTypeObject*> condition_type() { return create_type_once(module_state().condition_type, condition_spec); }

}  // namespace vorelm
