// Composed identifiers as the field parsers receive them: parse, resolve through the
// fixture registry, and write the key text of whatever resolves.
#include "fuzz_support.h"
#include "language/composed_identifier.h"

using namespace vorelm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Result<ComposedIdentifier> parsed = parse_composed_identifier(fuzzing::as_text(data, size));
  if (!parsed) return 0;
  const SimulatorRegistry& registry = fuzzing::sealed_parameters().parameters().registry();
  auto field = registry.resolve(*parsed);
  if (!field) return 0;
  (void)registry.field_name(*field);
  return 0;
}
