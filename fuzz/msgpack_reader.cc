// MessagePack bytes: the generic reader, then the typed reading of the three states.
// A decoded expression or condition is evaluated against the fixture parameters the
// way the module would after unpickling (whatever their signature).
#include "codec/msgpack_reader.h"
#include "fuzz_support.h"
#include "persist/stored_forms.h"

using namespace vorelm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzzing::as_text(data, size);
  (void)read_msgpack(bytes);
  if (auto sealed = persist::decode_sealed_state(bytes); sealed && sealed->has_value()) {
    Result<std::string> state = persist::encode_sealed_state(&**sealed);
    if (state) {
      auto again = persist::decode_sealed_state(*state);
      if (!again || !again->has_value() || (*again)->signature() != (*sealed)->signature()) __builtin_trap();
    }
  }
  if (auto expression = persist::decode_expression_state(bytes); expression && expression->has_value())
    fuzzing::evaluate_twice((*expression)->tree, evaluate_number);
  if (auto condition = persist::decode_condition_state(bytes); condition && condition->has_value())
    fuzzing::evaluate_twice((*condition)->tree, evaluate_condition);
  return 0;
}
