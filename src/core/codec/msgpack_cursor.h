// The pull reader over MessagePack bytes.
#pragma once

#include <cstddef>
#include <string_view>

#include "codec/value_cursor.h"

namespace vorelm {

// Arrays and maps nest at most this deep, the outermost counting as level 1; a
// container at the next level fails with "depth limit exceeded".
inline constexpr std::size_t kMsgpackMaxDepth = 1023;

// Reads values from the start of `bytes`; what follows the outermost value is never
// looked at. Strings must be well-formed UTF-8. Never reads past `bytes`, and allocates
// nothing for what a length header claims. Errors carry the texts of msgpack_marker.h.
class MsgpackCursor final : public ValueCursor {
 public:
  explicit MsgpackCursor(std::string_view bytes) : ValueCursor(bytes, SourceFormat::MessagePack) {
    max_depth_ = kMsgpackMaxDepth;
  }

  Result<void> finish() override { return {}; }

 private:
  Result<void> next_value(ValueHead& head) override;
  Result<bool> next_item_or_close(ValueHead& container) override;
  std::size_t left() const { return input_.size() - pos_; }
  Result<std::uint64_t> read_be(std::size_t width);
  Result<std::string_view> read_bytes(std::uint64_t length);
  Result<void> read_string(ValueHead& head, std::uint64_t length);
  Result<void> read_extension(ValueHead& head, std::uint64_t length);
  Result<void> open_container(ValueHead& head, DocKind kind, std::uint64_t count_or_width, bool fixed);
};

}  // namespace vorelm
