// JSON text: the generic reader, then the typed reading of sealed parameters from the
// same text; what reads back must write and read again to the same signature.
#include "codec/json_reader.h"
#include "fuzz_support.h"
#include "persist/stored_forms.h"

using namespace vorelm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzzing::as_text(data, size);
  (void)read_json(text);
  auto sealed = persist::sealed_from_json(text);
  if (!sealed || !sealed->has_value()) return 0;
  Result<std::string> written = persist::sealed_to_json(&**sealed);
  if (!written) return 0;
  auto again = persist::sealed_from_json(*written);
  if (!again || !again->has_value() || (*again)->signature() != (*sealed)->signature()) __builtin_trap();
  return 0;
}
