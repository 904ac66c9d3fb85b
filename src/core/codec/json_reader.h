// JSON text into a document value.
#pragma once

#include <cstddef>
#include <string_view>

#include "codec/doc_value.h"
#include "support/error.h"

namespace vorelm {

// Arrays and objects nest at most this deep, the outermost counting as level 1; a
// container at the next level fails with "recursion limit exceeded".
inline constexpr std::size_t kJsonMaxDepth = 127;

// Reads one JSON document, optionally surrounded by white space (space, tab, line feed,
// carriage return). Strings must be well-formed UTF-8. Integers without fraction or
// exponent that fit 64 bits (unsigned, or signed when negative) stay integers; all
// other numbers become doubles. Errors read "<description> at line L column C" where
// L and C name the place the reader stopped (see SourcePosition).
Result<DocValue> read_json(std::string_view text);

}  // namespace vorelm
