#include "module_state.h"

#include "python_error.h"

namespace vorelm {

ModuleState& module_state() {
  static ModuleState state;
  return state;
}

Result<PyObject*> interned_text(std::string_view text) {
  ModuleState& state = module_state();
  std::string key(text);
  if (auto found = state.interned.find(key); found != state.interned.end()) return found->second;
  PyObject* str = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (str == nullptr) return Unexpected(fetch_python_error());
  PyUnicode_InternInPlace(&str);
  state.interned.emplace(std::move(key), str);
  return str;
}

Result<PyRef> new_decimal(std::string_view canonical_text) {
  ModuleState& state = module_state();
  if (state.decimal_type == nullptr) {
    PyRef decimal_module = PyRef::steal(PyImport_ImportModule("decimal"));
    if (!decimal_module) return Unexpected(fetch_python_error());
    state.decimal_type = PyObject_GetAttrString(decimal_module.get(), "Decimal");
    if (state.decimal_type == nullptr) return Unexpected(fetch_python_error());
  }
  PyRef text = new_text(canonical_text);
  if (!text) return Unexpected(fetch_python_error());
  PyRef value = PyRef::steal(PyObject_CallOneArg(state.decimal_type, text.get()));
  if (!value) return Unexpected(fetch_python_error());
  return value;
}

}  // namespace vorelm
