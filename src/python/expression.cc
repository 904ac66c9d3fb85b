#include "expression.h"

#include "class_support.h"
#include "compiled_object.h"
#include "conversions.h"
#include "frame.h"

namespace vorelm {

namespace {

PyObject* expression_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return run_frame([&]() -> Result<PyRef> {
    std::optional<CompileArguments> compile =
        VORELM_TRY(compile_constructor_arguments(ExpressionObject::kClassName, args, kwargs));
    ExpressionObject* object = VORELM_TRY(allocate_object<ExpressionObject>(type));
    PyRef result = PyRef::steal(reinterpret_cast<PyObject*>(object));
    if (compile) {
      // No initialised SealedParameters can exist before sealing is available, so
      // this point is not reachable yet; compilation is wired in here.
      internal_failure("Expression compilation is not available in this build");
    }
    return result;
  });
}

// Methods, in the order the class lists them: expected_data, expected_time_range,
// eval, __setstate__, __getstate__, get_syntax_tree; __str__ goes in Py_tp_str.
PyMethodDef expression_methods[] = {
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot expression_slots[] = {
    {Py_tp_doc, const_cast<char*>("Expression(self, /, input, parameters)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(expression_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(deallocate_object<ExpressionObject>)},
    {Py_tp_methods, expression_methods},
    {0, nullptr},
};

PyType_Spec expression_spec = {
    "vorelm.Expression",
    sizeof(ExpressionObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_IMMUTABLETYPE,
    expression_slots,
};

}  // namespace

Result<PyTypeObject*> expression_type() { return create_type_once(module_state().expression_type, expression_spec); }

}  // namespace vorelm
