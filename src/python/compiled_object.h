// What Expression and Condition share: both are built either empty (for unpickling)
// or from an input text and sealed parameters.
#pragma once

#include <optional>
#include <string_view>

#include "borrow.h"
#include "py_ref.h"
#include "sealed_parameters.h"
#include "support/error.h"

namespace vorelm {

struct CompileArguments {
  std::string_view input;
  SharedHold<SealedParametersObject> parameters;  // held for the constructor call
  const SealedParameters* sealed;
};

// Reads the constructor's positional arguments: none gives nullopt (an uninitialised
// object); two give the input and the initialised sealed parameters, converted in
// that order with unprefixed conversion messages; any other count is "Invalid args";
// a keyword is an unexpected keyword argument of `class_name`.__new__.
Result<std::optional<CompileArguments>> compile_constructor_arguments(std::string_view class_name, PyObject* args,
                                                                      PyObject* kwargs);

}  // namespace vorelm
