// Expression.explain's result: the value as eval gives it and, for None, where the NaN
// arose, as a dict with a readable "text" and the parts it is made of.
#pragma once

#include <string>

#include "eval/explainer.h"
#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

// `source` is the text compiled (empty when unknown, as after unpickling).
Result<PyRef> explanation_to_python(const Explanation& explanation, const std::string& source);

}  // namespace vorelm
