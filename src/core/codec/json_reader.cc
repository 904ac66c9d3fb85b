/*
 * Reads one JSON value through JsonCursor, then rejects anything but trailing white space.
 */
#include "codec/json_reader.h"

namespace vorelm {

Result<DocValue> read_json(std::string_view text) {
  JsonCursor in(text);
  DocValue document = VORELM_TRY(read_document(in));
  VORELM_TRY(in.finish());
  return document;
}

}  // namespace vorelm
