/*
 * Decodes MessagePack one value head at a time for the generic ValueCursor walk. next_value reads
 * a marker byte and, by its range or exact value, fills a ValueHead with one of three things: a
 * scalar, a string, binary or extension view into the input, or the item count of an array or map.
 * A scalar is complete when next_value returns. A container stays open until next_item_or_close
 * has counted its items down to zero. depth_ is shared by the two: open_container raises it and
 * closing lowers it. Every read goes through read_be or read_bytes, which check the bytes left
 * before moving pos_.
 */
#include "codec/msgpack_cursor.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/msgpack_marker.h"
#include "codec/utf8.h"

namespace vorelm {

namespace {

// Negative values are kept as Int and every other value as UInt, whatever marker they came from,
// so an I8 holding 5 reads as UInt 5.
void set_integer(ValueHead& head, std::int64_t value) {
  if (value < 0) {
    head.kind = DocKind::Int;
    head.negative = value;
  } else {
    head.kind = DocKind::UInt;
    head.unsigned_value = static_cast<std::uint64_t>(value);
  }
}

// Moves the top byte of a `width`-byte value up to bit 63 and shifts back arithmetically: raw 0xFF
// with width 1 shifts by 56 and gives -1, and width 8 shifts by 0.
std::int64_t sign_extend(std::uint64_t raw, std::size_t width) {
  const unsigned shift = static_cast<unsigned>(64 - 8 * width);
  return static_cast<std::int64_t>(raw << shift) >> shift;
}

}  // namespace

// Inline: the reader of every value calls it, and no other file does.
inline Result<std::uint64_t> MsgpackCursor::read_be(std::size_t width) {
  if (left() < width) return fail(msgpack_data_io_message());
  std::uint64_t value = 0;
  // Big-endian: bytes 0x01 0x02 with width 2 give 0x0102.
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<std::uint8_t>(input_[pos_ + i]);
  pos_ += width;
  return value;
}

inline Result<std::string_view> MsgpackCursor::read_bytes(std::uint64_t length) {
  if (left() < length) return fail(msgpack_data_io_message());
  // The view refers to the same bytes as the input, so the input must outlive the head that holds
  // it.
  const std::string_view bytes = input_.substr(pos_, static_cast<std::size_t>(length));
  pos_ += static_cast<std::size_t>(length);
  return bytes;
}

inline Result<void> MsgpackCursor::read_string(ValueHead& head, std::uint64_t length) {
  const std::string_view bytes = VORELM_TRY(read_bytes(length));
  // Stored texts are nearly always ASCII, which needs no further look.
  std::uint64_t high_bits = 0;
  std::size_t i = 0;
  // ORs eight bytes at a time, then the rest one by one; the full UTF-8 check runs only when some
  // byte has its top bit set.
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    high_bits |= word;
  }
  for (; i < bytes.size(); ++i) high_bits |= static_cast<unsigned char>(bytes[i]);
  if ((high_bits & 0x8080808080808080u) != 0) {
    if (const auto problem = find_utf8_problem(bytes)) {
      return fail(msgpack_invalid_utf8_message(describe_utf8_problem(*problem)));
    }
  }
  head.kind = DocKind::String;
  head.text = bytes;
  return {};
}

inline Result<void> MsgpackCursor::read_extension(ValueHead& head, std::uint64_t length) {
  // The type byte follows any length field and comes before the data; it is read as a signed byte.
  head.extension_type = static_cast<std::int8_t>(VORELM_TRY(read_be(1)));
  head.text = VORELM_TRY(read_bytes(length));
  head.kind = DocKind::Extension;
  return {};
}

inline Result<void> MsgpackCursor::open_container(ValueHead& head, DocKind kind, std::uint64_t count_or_width, bool fixed) {
  // The outermost container lands at depth 1, so level 1023 opens and level 1024 fails.
  if (depth_ + std::size_t{1} > kMsgpackMaxDepth) return fail(msgpack_depth_limit_message());
  // Fix forms carry the count in the marker, and the 16- and 32-bit forms read it from the next 2
  // or 4 bytes. For a map the count is of entries, not of keys and values.
  head.remaining = fixed ? count_or_width : VORELM_TRY(read_be(count_or_width));
  head.kind = kind;
  ++depth_;
  return {};
}

Result<void> MsgpackCursor::next_value(ValueHead& head) {
  // Runs before anything is consumed, so a failure there leaves pos_ at the marker.
  VORELM_TRY(interruption_.step());
  if (left() == 0) return fail(msgpack_marker_io_message());
  head = ValueHead{};
  // The start mark is taken before the marker byte is consumed, so it points at the marker.
  head.start = mark();
  const auto marker = static_cast<std::uint8_t>(input_[pos_++]);
  head.marker = marker;
  if (marker <= 0x7F) {
    set_integer(head, marker);
  } else if (marker <= 0x8F) {
    // 0x80..0x8F is a fixmap with the low four bits as its entry count, e.g. 0x82 has two entries.
    VORELM_TRY(open_container(head, DocKind::Map, marker & 0x0F, true));
  } else if (marker <= 0x9F) {
    VORELM_TRY(open_container(head, DocKind::Array, marker & 0x0F, true));
  } else if (marker <= 0xBF) {
    // 0xA0..0xBF is a fixstr whose low five bits give the byte length, e.g. 0xA5 is five bytes.
    VORELM_TRY(read_string(head, marker & 0x1F));
  } else if (marker >= 0xE0) {
    // Read as a signed byte: 0xE0 is -32 and 0xFF is -1.
    set_integer(head, static_cast<std::int8_t>(marker));
  } else {
    switch (marker) {
      case 0xC0: head.kind = DocKind::Null; break;
      case 0xC2:
      case 0xC3:
        head.kind = DocKind::Bool;
        head.flag = marker == 0xC3;
        break;
      case 0xC4:
      case 0xC5:
      case 0xC6: {
        // 1 << (marker - 0xC4) gives the width of the length field: 1, 2 or 4 bytes.
        const std::uint64_t length = VORELM_TRY(read_be(std::size_t{1} << (marker - 0xC4)));
        head.text = VORELM_TRY(read_bytes(length));
        head.kind = DocKind::Binary;
        break;
      }
      case 0xC7:
      case 0xC8:
      case 0xC9: {
        const std::uint64_t length = VORELM_TRY(read_be(std::size_t{1} << (marker - 0xC7)));
        VORELM_TRY(read_extension(head, length));
        break;
      }
      case 0xCA:
        head.kind = DocKind::Float;
        // A float 32 is widened, so every Float head holds a double.
        head.floating = double{std::bit_cast<float>(static_cast<std::uint32_t>(VORELM_TRY(read_be(4))))};
        break;
      case 0xCB:
        head.kind = DocKind::Float;
        head.floating = std::bit_cast<double>(VORELM_TRY(read_be(8)));
        break;
      case 0xCC:
      case 0xCD:
      case 0xCE:
      case 0xCF:
        head.kind = DocKind::UInt;
        head.unsigned_value = VORELM_TRY(read_be(std::size_t{1} << (marker - 0xCC)));
        break;
      case 0xD0:
      case 0xD1:
      case 0xD2:
      case 0xD3: {
        const std::size_t width = std::size_t{1} << (marker - 0xD0);
        set_integer(head, sign_extend(VORELM_TRY(read_be(width)), width));
        break;
      }
      case 0xD4:
      case 0xD5:
      case 0xD6:
      case 0xD7:
      // The fixext data sizes 1, 2, 4, 8 and 16 come from 1 << (marker - 0xD4).
      case 0xD8: VORELM_TRY(read_extension(head, std::uint64_t{1} << (marker - 0xD4))); break;
      case 0xD9:
      case 0xDA:
      case 0xDB: {
        const std::uint64_t length = VORELM_TRY(read_be(std::size_t{1} << (marker - 0xD9)));
        VORELM_TRY(read_string(head, length));
        break;
      }
      case 0xDC: VORELM_TRY(open_container(head, DocKind::Array, 2, false)); break;
      case 0xDD: VORELM_TRY(open_container(head, DocKind::Array, 4, false)); break;
      case 0xDE: VORELM_TRY(open_container(head, DocKind::Map, 2, false)); break;
      case 0xDF: VORELM_TRY(open_container(head, DocKind::Map, 4, false)); break;
      default: return fail(msgpack_wrong_marker_message(marker));  // 0xC1, never valid
    }
  }
  // Containers are ended later by next_item_or_close, once their items are read.
  if (!head.is_container()) {
    head.end = here();
    head.ended = true;
  }
  return {};
}

Result<bool> MsgpackCursor::next_item_or_close(ValueHead& container) {
  // Each true return stands for one item, one entry for a map; the caller then reads that item's
  // values.
  if (container.remaining > 0) {
    --container.remaining;
    return true;
  }
  // The ended flag makes further calls on a closed container return false without lowering depth_
  // again.
  if (!container.ended) {
    --depth_;
    container.end = here();
    container.ended = true;
  }
  return false;
}

}  // namespace vorelm
