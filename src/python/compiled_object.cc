#include "compiled_object.h"

#include "class_support.h"
#include "conversions.h"
#include "frame.h"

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

}  // namespace vorelm
