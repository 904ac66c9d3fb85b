#include "analysis/custom_function_registration.h"

#include <utility>

#include "analysis/check_and_promote.h"
#include "language/parser.h"
#include "params/parameters.h"

namespace vorelm {

Result<void> add_custom_function(Parameters& parameters, std::string_view text) {
  CustomFunction function = VORELM_TRY(parse_custom_function(text));
  // The argument names seed the local set, so the body reads them as locals; check_statements then
  // adds each assigned name. Registration happens only after the whole body passed checking.
  LocalSet locals(function.args.begin(), function.args.end());
  VORELM_TRY(check_statements(function.statements, parameters, locals));
  return parameters.add_checked_custom_function(std::move(function));
}

}  // namespace vorelm
