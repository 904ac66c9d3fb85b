#include "compiled_object.h"

#include "module_state.h"
#include "utc_datetime.h"

namespace vorelm {

Result<std::optional<CompileArguments>> compile_constructor_arguments(std::string_view class_name, PyObject* args,
                                                                      PyObject* kwargs) {
  if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0) {
    Py_ssize_t position = 0;
    PyObject *key, *value;
    PyDict_Next(kwargs, &position, &key, &value);
    return Unexpected(unexpected_keyword_error(std::string(class_name) + ".__new__", key));
  }
  Py_ssize_t count = PyTuple_GET_SIZE(args);
  if (count == 0) return std::optional<CompileArguments>();
  if (count != 2) return Unexpected(invalid_args_error());
  std::string_view input = VORELM_TRY(to_text(PyTuple_GET_ITEM(args, 0)));
  SharedHold<SealedParametersObject> parameters =
      VORELM_TRY(to_instance<SealedParametersObject>(PyTuple_GET_ITEM(args, 1)));
  const SealedParameters* sealed = VORELM_TRY(sealed_content(parameters.body()));
  return std::optional<CompileArguments>(CompileArguments{input, std::move(parameters), sealed});
}

namespace {

template <class Convert>
auto convert_argument(const MethodSignature& signature, size_t index, PyObject* value, Convert&& convert)
    -> std::invoke_result_t<Convert, PyObject*> {
  auto result = convert(value);
  if (!result) return Unexpected(with_argument_name(signature.name(index), std::move(result).error()));
  return result;
}

}  // namespace

Result<EvalArguments> eval_arguments(const MethodSignature& signature, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  // The common call passes all four by position: no binding needed.
  PyObject* values[4];
  if (kwnames == nullptr && nargs == 4) {
    for (size_t i = 0; i < 4; ++i) values[i] = args[i];
  } else {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    for (size_t i = 0; i < 4; ++i) values[i] = bound.get(i);
  }
  auto parameters = VORELM_TRY(convert_argument(signature, 0, values[0], to_instance<SealedParametersObject>));
  PyObject* timeseries = VORELM_TRY(convert_argument(signature, 1, values[1], to_dict));
  std::optional<UtcInstant> last_update_time =
      VORELM_TRY(convert_argument(signature, 2, values[2], to_optional_utc_datetime));
  UtcInstant current_time = VORELM_TRY(convert_argument(signature, 3, values[3], to_utc_datetime));
  return EvalArguments{std::move(parameters), timeseries, last_update_time, current_time};
}

Result<PyRef> display_tree_to_python(const DisplayNode& node) {
  PyObject* args_key = VORELM_TRY(interned_text("args"));
  PyObject* name_key = VORELM_TRY(interned_text("name"));
  PyRef args = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(node.args.size())));
  if (!args) return Unexpected(fetch_python_error());
  for (size_t i = 0; i < node.args.size(); ++i) {
    PyRef child = VORELM_TRY(display_tree_to_python(node.args[i]));
    PyList_SET_ITEM(args.get(), static_cast<Py_ssize_t>(i), child.release());
  }
  PyRef name = new_text(node.name);
  PyRef dict = PyRef::steal(PyDict_New());
  // Keys in sorted order: "args" before "name".
  if (!name || !dict || PyDict_SetItem(dict.get(), args_key, args.get()) < 0 ||
      PyDict_SetItem(dict.get(), name_key, name.get()) < 0) {
    return Unexpected(fetch_python_error());
  }
  return dict;
}

Result<PyRef> expected_data_to_python(const std::vector<std::pair<std::string, bool>>& fields) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return Unexpected(fetch_python_error());
  for (const auto& [key, series] : fields) {
    PyRef text = new_text(key);
    if (!text || PyDict_SetItem(dict.get(), text.get(), series ? Py_True : Py_False) < 0) {
      return Unexpected(fetch_python_error());
    }
  }
  return dict;
}

Result<PyRef> text_list_to_python(const std::vector<std::string>& texts) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  if (!list) return Unexpected(fetch_python_error());
  for (size_t i = 0; i < texts.size(); ++i) {
    PyRef text = new_text(texts[i]);
    if (!text) return Unexpected(fetch_python_error());
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), text.release());
  }
  return list;
}

std::string compiled_object_text(std::string_view class_name, const std::string* tree_debug_text,
                                 uint64_t parameter_signature) {
  if (tree_debug_text == nullptr) return std::string(class_name) + " { None }";
  return std::string(class_name) + " { tree: " + *tree_debug_text +
         ", parameter_signature: " + std::to_string(parameter_signature) + " }";
}

std::string compiled_object_repr(std::string_view class_name, const std::string& source, const TreeSize* size,
                                 const std::string& signature_hex) {
  std::string out = "<vorelm." + std::string(class_name);
  if (size == nullptr) return out + " uninitialised>";
  // Long texts are cut on a character boundary: a repr is one readable line.
  constexpr std::size_t kShown = 80;
  if (source.empty()) {
    out += " (restored; the text is not stored)";
  } else {
    std::string shown = source.size() > kShown ? source.substr(0, kShown) : source;
    while (shown.size() < source.size() && !shown.empty() && (static_cast<unsigned char>(source[shown.size()]) & 0xC0) == 0x80)
      shown.pop_back();
    for (char& c : shown)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    out += " '" + shown + (shown.size() < source.size() ? "...'" : "'");
  }
  return out + " nodes=" + std::to_string(size->nodes) + " fields=" + std::to_string(size->fields) +
         " signature=" + signature_hex + ">";
}

}  // namespace vorelm
