// MessagePack bytes into a document value.
#pragma once

#include <string_view>

#include "codec/doc_value.h"
#include "codec/msgpack_cursor.h"
#include "support/error.h"

namespace vorelm {

// Reads the first complete value of `bytes` by the rules of MsgpackCursor; anything
// after it is ignored (its end is the value's origin().end.offset). Every value keeps
// its marker byte.
Result<DocValue> read_msgpack(std::string_view bytes);

}  // namespace vorelm
