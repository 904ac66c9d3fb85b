/*
 * Encodes values as MessagePack, choosing for each value the smallest form the format allows, and
 * writes every multi-byte field big-endian through put_be. Length and count fields go through
 * checked_length, which reports anything over 32 bits before the value's first byte is put.
 * write_doc walks a document recursively, emitting each container header followed by its items,
 * and write_msgpack returns the collected bytes.
 */
#include "codec/msgpack_writer.h"

#include <bit>
#include <limits>

#include "support/error.h"

namespace vorelm {

void MsgpackWriter::put_be(std::uint64_t value, std::size_t width) {
  // Most significant byte first: 0x1234 with width 2 puts 0x12, then 0x34. Bytes above `width` are
  // dropped.
  for (std::size_t i = width; i-- > 0;) put(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t MsgpackWriter::checked_length(std::size_t length) {
  if (length > std::numeric_limits<std::uint32_t>::max()) {
    // The check runs before any byte of this value is put.
    internal_failure("MessagePack length " + std::to_string(length) + " does not fit 32 bits");
  }
  return static_cast<std::uint32_t>(length);
}

void MsgpackWriter::write_nil() { put(0xC0); }

void MsgpackWriter::write_bool(bool value) { put(value ? 0xC3 : 0xC2); }

void MsgpackWriter::write_uint(std::uint64_t value) {
  // The thresholds follow the ranges of the forms: 200 becomes U8 (0xCC 0xC8), 300 becomes U16 and
  // 70000 becomes U32.
  if (value < 0x80) {
    put(static_cast<std::uint8_t>(value));
  } else if (value <= 0xFF) {
    put(0xCC);
    put_be(value, 1);
  } else if (value <= 0xFFFF) {
    put(0xCD);
    put_be(value, 2);
  } else if (value <= 0xFFFFFFFF) {
    put(0xCE);
    put_be(value, 4);
  } else {
    put(0xCF);
    put_be(value, 8);
  }
}

void MsgpackWriter::write_int(std::int64_t value) {
  if (value >= 0) {
    write_uint(static_cast<std::uint64_t>(value));
    return;
  }
  const auto raw = static_cast<std::uint64_t>(value);
  // The low byte of the two's-complement value is the negative fixint itself: -1 is 0xFF and -32
  // is 0xE0.
  if (value >= -32) {
    put(static_cast<std::uint8_t>(raw));
  } else if (value >= std::numeric_limits<std::int8_t>::min()) {
    put(0xD0);
    // put_be keeps only the low bytes of the two's-complement value, which form the signed field:
    // -100 gives 0xD0 0x9C.
    put_be(raw, 1);
  } else if (value >= std::numeric_limits<std::int16_t>::min()) {
    put(0xD1);
    put_be(raw, 2);
  } else if (value >= std::numeric_limits<std::int32_t>::min()) {
    put(0xD2);
    put_be(raw, 4);
  } else {
    put(0xD3);
    put_be(raw, 8);
  }
}

void MsgpackWriter::write_f32(float value) {
  put(0xCA);
  put_be(std::bit_cast<std::uint32_t>(value), 4);
}

void MsgpackWriter::write_f64(double value) {
  put(0xCB);
  put_be(std::bit_cast<std::uint64_t>(value), 8);
}

void MsgpackWriter::write_str(std::string_view utf8) {
  const std::uint32_t length = checked_length(utf8.size());
  if (length <= 31) {
    // The length goes in the low five bits, so a 5-byte text starts with 0xA5.
    put(static_cast<std::uint8_t>(0xA0 | length));
  } else if (length <= 0xFF) {
    put(0xD9);
    put_be(length, 1);
  } else if (length <= 0xFFFF) {
    put(0xDA);
    put_be(length, 2);
  } else {
    put(0xDB);
    put_be(length, 4);
  }
  out_.append(utf8);
}

void MsgpackWriter::write_bin(std::string_view bytes) {
  const std::uint32_t length = checked_length(bytes.size());
  // Binary has no fix form, so even an empty value takes 0xC4 0x00.
  if (length <= 0xFF) {
    put(0xC4);
    put_be(length, 1);
  } else if (length <= 0xFFFF) {
    put(0xC5);
    put_be(length, 2);
  } else {
    put(0xC6);
    put_be(length, 4);
  }
  out_.append(bytes);
}

void MsgpackWriter::write_ext(std::int8_t type, std::string_view data) {
  const std::uint32_t length = checked_length(data.size());
  // Only the exact fixext sizes get a fixed form; data of 0, 3 or 17 bytes uses ext 8.
  switch (length) {
    case 1: put(0xD4); break;
    case 2: put(0xD5); break;
    case 4: put(0xD6); break;
    case 8: put(0xD7); break;
    case 16: put(0xD8); break;
    default:
      if (length <= 0xFF) {
        put(0xC7);
        put_be(length, 1);
      } else if (length <= 0xFFFF) {
        put(0xC8);
        put_be(length, 2);
      } else {
        put(0xC9);
        put_be(length, 4);
      }
  }
  // The type byte goes after any length field and before the data, matching the order the cursor
  // reads.
  put(static_cast<std::uint8_t>(type));
  out_.append(data);
}

void MsgpackWriter::write_array_header(std::size_t count) {
  const std::uint32_t n = checked_length(count);
  // Up to 15 items fit in the marker, so 3 items give 0x93.
  if (n <= 15) {
    put(static_cast<std::uint8_t>(0x90 | n));
  } else if (n <= 0xFFFF) {
    put(0xDC);
    put_be(n, 2);
  } else {
    put(0xDD);
    put_be(n, 4);
  }
}

void MsgpackWriter::write_map_header(std::size_t count) {
  const std::uint32_t n = checked_length(count);
  if (n <= 15) {
    put(static_cast<std::uint8_t>(0x80 | n));
  } else if (n <= 0xFFFF) {
    put(0xDE);
    put_be(n, 2);
  } else {
    put(0xDF);
    put_be(n, 4);
  }
}

namespace {

void write_doc(MsgpackWriter& writer, const DocValue& value) {
  switch (value.kind()) {
    case DocKind::Null: writer.write_nil(); break;
    case DocKind::Bool: writer.write_bool(*value.as_bool()); break;
    case DocKind::Int: writer.write_int(*value.get_if<std::int64_t>()); break;
    case DocKind::UInt: writer.write_uint(*value.get_if<std::uint64_t>()); break;
    // Floats always go out as f64, never as f32.
    case DocKind::Float: writer.write_f64(*value.get_if<double>()); break;
    case DocKind::String: writer.write_str(*value.as_string()); break;
    case DocKind::Binary: writer.write_bin(value.get_if<DocBinary>()->bytes); break;
    case DocKind::Extension: {
      const auto& ext = *value.get_if<DocExtension>();
      writer.write_ext(ext.type, ext.data);
      break;
    }
    case DocKind::Array:
      writer.write_array_header(value.as_array()->size());
      // Recursive, so each nesting level costs a stack frame.
      for (const auto& item : *value.as_array()) write_doc(writer, item);
      break;
    case DocKind::Map:
      writer.write_map_header(value.as_map()->size());
      // Entries go out key then value, in the map's stored order, with nothing sorted or
      // deduplicated.
      for (const auto& entry : *value.as_map()) {
        write_doc(writer, entry.key);
        write_doc(writer, entry.value);
      }
      break;
  }
}

}  // namespace

std::string write_msgpack(const DocValue& value) {
  MsgpackWriter writer;
  write_doc(writer, value);
  return writer.take();
}

}  // namespace vorelm
