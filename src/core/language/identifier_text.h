// The identifier text form: a RawIdentifier written back as text (no leading "@").
// Resolution parses it with parse_composed_identifier and quotes it in its messages.
#pragma once

#include <string>

#include "language/syntax_tree.h"

namespace vorelm {

// The name alone, or the name, ":{", the options in source order separated by ", ", and
// "}"; a positional option as "\"value\"", a named one as name + "=\"value\"". So
// @pool.price:{ WETH , fee = "3000" } reads pool.price:{"WETH", fee="3000"}.
std::string identifier_text(const RawIdentifier& raw);
void append_identifier_text(const RawIdentifier& raw, std::string& out);

}  // namespace vorelm
