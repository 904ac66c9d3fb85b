// The stand-alone composed-identifier parser: the text of one identifier into the parts
// and options the field parsers receive.
#pragma once

#include <string_view>

#include "fields/composed_identifier.h"
#include "support/error.h"

namespace vorelm {

// Parses a whole text of the form `"@"? component ("." component)* metric_options?`
// (no surrounding whitespace). Accepts every identifier text form. Fails with the
// grammar's "error at L:C: expected ..." message.
Result<ComposedIdentifier> parse_composed_identifier(std::string_view text);

}  // namespace vorelm
