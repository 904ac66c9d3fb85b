// JSON text into a document value.
#pragma once

#include <string_view>

#include "codec/doc_value.h"
#include "codec/json_cursor.h"
#include "support/error.h"

namespace vorelm {

// Reads one JSON document, by the rules of JsonCursor; only white space may follow it.
Result<DocValue> read_json(std::string_view text);

}  // namespace vorelm
