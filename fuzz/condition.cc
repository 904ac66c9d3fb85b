// Condition texts: parse, compile against the fixture parameters, evaluate, and check
// that the compiled tree survives its stored form.
#include "analysis/compile.h"
#include "fuzz_support.h"
#include "language/parser.h"
#include "persist/stored_forms.h"

using namespace vorelm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzzing::as_text(data, size);
  (void)parse_condition(text);
  Result<CompiledCondition> compiled = compile_condition(text, fuzzing::sealed_parameters());
  if (!compiled) return 0;
  fuzzing::evaluate_twice(compiled->tree, evaluate_condition);
  Result<std::string> state = persist::encode_condition_state(&*compiled);
  if (!state) return 0;
  auto decoded = persist::decode_condition_state(*state);
  if (!decoded || !decoded->has_value()) __builtin_trap();
  Result<std::string> again = persist::encode_condition_state(&**decoded);
  if (!again || *again != *state) __builtin_trap();
  return 0;
}
