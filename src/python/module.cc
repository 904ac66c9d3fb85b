// The extension module's entry point.
//
// Single-phase initialisation with process-wide state: the first initialisation
// builds the module and keeps it; a later one in the same interpreter (after the
// module was dropped from sys.modules) gets the same object back without running the
// set-up again, and any other interpreter is refused, since the type objects and
// exception types are shared by the whole process.
#include <string>

#include "arrow_column.h"
#include "condition.h"
#include "exceptions.h"
#include "expression.h"
#include "frame.h"
#include "full_version.h"
#include "table_input.h"
#include "interpreter_hooks.h"
#include "metric_set.h"
#include "module_state.h"
#include "parameters.h"
#include "python_error.h"
#include "sealed_parameters.h"
#include "series.h"
#include "support/logging.h"
#include "utc_datetime.h"

#ifndef VORELM_VERSION
#error "VORELM_VERSION is defined by the build, from the version in pyproject.toml"
#endif

namespace vorelm {

namespace {

std::string subinterpreter_message() {
  return "vorelm does not support sub-interpreters: it can be imported in one interpreter per process";
}

PyMethodDef module_functions[] = {
    {"full_version", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(full_version_function)),
     METH_FASTCALL | METH_KEYWORDS, kFullVersionDoc},
    {"table_entries", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(table_entries_function)),
     METH_FASTCALL | METH_KEYWORDS, kTableEntriesDoc},
    {nullptr, nullptr, 0, nullptr},
};

// Not in __all__: vorelm.MetricSet calls them.
PyMethodDef private_functions[] = {
    {"_evaluate_together", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(evaluate_together)),
     METH_FASTCALL | METH_KEYWORDS, kEvaluateTogetherDoc},
    {"_replay_together", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(replay_together)),
     METH_FASTCALL | METH_KEYWORDS, kReplayTogetherDoc},
    {nullptr, nullptr, 0, nullptr},
};

// m_size 0 (rather than -1) makes the import system call the init function again on
// a re-import, which then hands back the kept module object.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "vorelm._vorelm", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Adds `object` to the module under `name` and appends the name to __all__.
Result<void> add_public(PyObject* module, PyObject* all, const char* name, PyObject* object) {
  if (PyModule_AddObjectRef(module, name, object) < 0) return Unexpected(fetch_python_error());
  PyRef text = PyRef::steal(PyUnicode_FromString(name));
  if (!text || PyList_Append(all, text.get()) < 0) return Unexpected(fetch_python_error());
  return {};
}

Result<PyRef> create_module() {
  init_logging_from_environment();
  VORELM_TRY(init_datetime_api());

  PyRef module = PyRef::steal(PyModule_Create(&module_definition));
  if (!module) return Unexpected(fetch_python_error());
  PyRef all = PyRef::steal(PyList_New(0));
  if (!all || PyModule_AddObjectRef(module.get(), "__all__", all.get()) < 0) {
    return Unexpected(fetch_python_error());
  }

  struct ClassEntry {
    const char* name;
    Result<PyTypeObject*> (*create)();
  };
  static constexpr ClassEntry kClasses[] = {
      {"Condition", condition_type},
      {"Expression", expression_type},
      {"Parameters", parameters_type},
      {"SealedParameters", sealed_parameters_type},
      {"Series", series_type},
      {"Column", column_type},
  };
  for (const ClassEntry& entry : kClasses) {
    PyTypeObject* type = VORELM_TRY(entry.create());
    VORELM_TRY(add_public(module.get(), all.get(), entry.name, reinterpret_cast<PyObject*>(type)));
  }

  for (DataErrorKind kind : kDataErrorKinds) {
    PyObject* type = VORELM_TRY(data_error_type(kind));
    VORELM_TRY(add_public(module.get(), all.get(), data_error_name(kind), type));
  }

  // The function reports the public package as its module, like the classes do.
  PyObject* package_name = VORELM_TRY(interned_text("vorelm"));
  for (PyMethodDef& definition : module_functions) {
    if (definition.ml_name == nullptr) break;
    PyRef function = PyRef::steal(PyCFunction_NewEx(&definition, module.get(), package_name));
    if (!function) return Unexpected(fetch_python_error());
    VORELM_TRY(add_public(module.get(), all.get(), definition.ml_name, function.get()));
  }
  for (PyMethodDef& definition : private_functions) {
    if (definition.ml_name == nullptr) break;
    PyRef function = PyRef::steal(PyCFunction_NewEx(&definition, module.get(), package_name));
    if (!function || PyModule_AddObjectRef(module.get(), definition.ml_name, function.get()) < 0) {
      return Unexpected(fetch_python_error());
    }
  }

  if (PyModule_AddStringConstant(module.get(), "__version__", VORELM_VERSION) < 0) {
    return Unexpected(fetch_python_error());
  }

  install_interpreter_hooks();
  log_event(LogLevel::Debug, "vorelm", "module initialised", {{"version", VORELM_VERSION}});
  return module;
}

PyObject* init_module() {
  ModuleState& state = module_state();
  int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (interpreter < 0) return nullptr;
  if (state.interpreter_id >= 0 && state.interpreter_id != interpreter) {
    PyErr_SetString(PyExc_ImportError, subinterpreter_message().c_str());
    return nullptr;
  }
  if (state.module != nullptr) return Py_NewRef(state.module);
  return run_frame([&]() -> Result<PyRef> {
    state.interpreter_id = interpreter;
    PyRef module = VORELM_TRY(create_module());
    state.module = Py_NewRef(module.get());
    return module;
  });
}

}  // namespace

}  // namespace vorelm

PyMODINIT_FUNC PyInit__vorelm() { return vorelm::init_module(); }
