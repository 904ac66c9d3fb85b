// Registering a custom function written in the language: parse the definition, check
// its body against the parameters as they are now (so it can only call built-ins and
// functions registered before it, and only name fields that already resolve), then
// store it under its name.
#pragma once

#include <string_view>

#include "support/error.h"

namespace vorelm {

class Parameters;

// Errors, in this order: the parse error; the first checking error of the body in
// statement order; "Function '<name>' already registered". Nothing changes on error.
Result<void> add_custom_function(Parameters& parameters, std::string_view text);

}  // namespace vorelm
