// The parts and options of an identifier, as the composed-identifier parser
// (language/composed_identifier.h) returns them; what the field parsers receive.
#pragma once

#include <string>
#include <utility>
#include <vector>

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

}  // namespace vorelm
