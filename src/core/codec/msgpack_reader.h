// MessagePack bytes into a document value.
#pragma once

#include <cstddef>
#include <string_view>

#include "codec/doc_value.h"
#include "support/error.h"

namespace vorelm {

// Arrays and maps nest at most this deep, the outermost counting as level 1; a
// container at the next level fails with "depth limit exceeded".
inline constexpr std::size_t kMsgpackMaxDepth = 1023;

// Reads the first complete value of `bytes`; anything after it is ignored (its end is
// the value's origin().end.offset). Every value keeps its marker byte. Strings must be
// well-formed UTF-8. Never reads past `bytes` and never allocates more than the bytes
// can fill, whatever a length header claims. Errors carry the texts of msgpack_marker.h.
Result<DocValue> read_msgpack(std::string_view bytes);

}  // namespace vorelm
