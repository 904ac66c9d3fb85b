// Expression texts: parse, compile against the fixture parameters, evaluate, and check
// that the compiled tree survives its stored form.
#include "analysis/compile.h"
#include "fuzz_support.h"
#include "language/parser.h"
#include "persist/stored_forms.h"

using namespace vorelm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzzing::as_text(data, size);
  (void)parse_expression(text);
  Result<CompiledExpression> compiled = compile_expression(text, fuzzing::sealed_parameters());
  if (!compiled) return 0;
  fuzzing::evaluate_twice(compiled->tree, evaluate_number);
  Result<std::string> state = persist::encode_expression_state(&*compiled);
  if (!state) return 0;  // deeper than the reader accepts: refused on the way out
  auto decoded = persist::decode_expression_state(*state);
  if (!decoded || !decoded->has_value()) __builtin_trap();  // written state must read back
  Result<std::string> again = persist::encode_expression_state(&**decoded);
  if (!again || *again != *state) __builtin_trap();
  return 0;
}
