// The parts and options of an identifier, as the stand-alone composed-identifier parser
// returns them; what the field parsers receive.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.h"

namespace vorelm {

struct ComposedIdentifier {
  // The components in order; an address component keeps its "0x" text.
  std::vector<std::string> parts;
  // Values of the options written without a name, in source order.
  std::vector<std::string> positional;
  // Options written as name "=" value, in source order. The interleaving of positional
  // and named options is not kept.
  std::vector<std::pair<std::string, std::string>> named;

  bool operator==(const ComposedIdentifier&) const = default;
};

// Parses a whole text of the form `"@"? component ("." component)* metric_options?`
// (no surrounding whitespace). Accepts every identifier text form. Fails with the
// grammar's "error at L:C: expected ..." message.
Result<ComposedIdentifier> parse_composed_identifier(std::string_view text);

}  // namespace vorelm
