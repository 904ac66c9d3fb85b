/*
 * Runs the grammar's stand-alone composed-identifier rule over a whole text through ParseContext's
 * entry point.
 */
#include "language/composed_identifier.h"

#include "language/parse_context.h"

namespace vorelm {

Result<ComposedIdentifier> parse_composed_identifier(std::string_view text) {
  return ParseContext::run_entry(
      text, [](ParseContext& context) { return context.standalone_composed_identifier(); });
}

}  // namespace vorelm
