// Custom-function definitions: parse, register on a copy of the fixture builder, call
// the registered function from an expression, and round-trip the sealed result.
#include <string>

#include "analysis/compile.h"
#include "fuzz_support.h"
#include "language/parser.h"
#include "persist/stored_forms.h"

using namespace vorelm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzzing::as_text(data, size);
  Result<CustomFunction> parsed = parse_custom_function(text);
  static const Parameters base = fuzzing::build_parameters();
  Parameters parameters = base;
  if (!add_custom_function(parameters, text).has_value() || !parsed) return 0;
  const SealedParameters sealed = parameters.seal();

  // Call it with as many arguments as it declares.
  std::string call = parsed->name;
  call += "(";
  for (size_t i = 0; i < parsed->args.size(); ++i) call += i == 0 ? "1.5" : ", -2";
  call += ")";
  if (Result<CompiledExpression> compiled = compile_expression(call, sealed)) {
    const UtcInstant now = *from_civil(CivilDateTime{2024, 3, 1, 0, 0, 0, 0});
    fuzzing::AnyDataSource source(now);
    EvaluationContext context{source, sealed, sealed.parameters().start_date(), now, std::nullopt};
    LocalVariables locals;
    (void)evaluate_number(compiled->tree, context, locals);
  }

  Result<std::string> state = persist::encode_sealed_state(&sealed);
  if (!state) return 0;
  auto decoded = persist::decode_sealed_state(*state);
  if (!decoded || !decoded->has_value() || (*decoded)->signature() != sealed.signature()) __builtin_trap();
  return 0;
}
