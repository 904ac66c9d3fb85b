/*
 * Decodes MessagePack bytes by running the generic document reader over a MsgpackCursor.
 */
#include "codec/msgpack_reader.h"

namespace vorelm {

Result<DocValue> read_msgpack(std::string_view bytes) {
  MsgpackCursor in(bytes);
  return read_document(in);
}

}  // namespace vorelm
