// YAML protocol descriptions with parameter values: the input is the description,
// then NUL-separated parameter texts; registration reads, validates and binds them.
// Whatever registers must resolve its own metrics and survive sealing to both stored forms.
#include "analysis/compile.h"
#include "fuzz_support.h"
#include "persist/stored_forms.h"

using namespace vorelm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces = fuzzing::split_at_nul(fuzzing::as_text(data, size));
  const std::string config = pieces.front();
  pieces.erase(pieces.begin());
  Parameters parameters(fuzzing::start_date());
  const std::vector<std::string> agents = {"alice"};
  if (!parameters.add_agents(agents)) __builtin_trap();
  if (!add_protocol_yaml(parameters, config, "proto", pieces)) return 0;
  const SealedParameters sealed = parameters.seal();
  for (const RegisteredProtocol& registered : sealed.parameters().registry().protocols())
    (void)compile_expression(std::string(registered.key.text()) + ".x", sealed);
  if (Result<std::string> state = persist::encode_sealed_state(&sealed)) {
    auto decoded = persist::decode_sealed_state(*state);
    if (!decoded || !decoded->has_value()) __builtin_trap();
  }
  if (Result<std::string> json = persist::sealed_to_json(&sealed)) {
    auto decoded = persist::sealed_from_json(*json);
    if (!decoded || !decoded->has_value()) __builtin_trap();
  }
  return 0;
}
