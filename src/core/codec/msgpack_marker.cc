/*
 * Maps a MessagePack marker byte to its type name and builds the fixed error texts that the cursor
 * and typed readers return, some of which quote that name.
 */
#include "codec/msgpack_marker.h"

namespace vorelm {

namespace {

constexpr std::string_view kFillFailure = "failed to fill whole buffer";

}  // namespace

std::string_view msgpack_marker_name(std::uint8_t marker) {
  // The fix forms are byte ranges and are told apart by bounds before the switch handles single
  // bytes: 0x85 is FixMap and 0xF0 is FixNeg.
  if (marker <= 0x7F) return "FixPos";
  if (marker <= 0x8F) return "FixMap";
  if (marker <= 0x9F) return "FixArray";
  if (marker <= 0xBF) return "FixStr";
  if (marker >= 0xE0) return "FixNeg";
  switch (marker) {
    case 0xC0: return "Null";
    case 0xC1: return "Reserved";
    case 0xC2: return "False";
    case 0xC3: return "True";
    case 0xC4: return "Bin8";
    case 0xC5: return "Bin16";
    case 0xC6: return "Bin32";
    case 0xC7: return "Ext8";
    case 0xC8: return "Ext16";
    case 0xC9: return "Ext32";
    case 0xCA: return "F32";
    case 0xCB: return "F64";
    case 0xCC: return "U8";
    case 0xCD: return "U16";
    case 0xCE: return "U32";
    case 0xCF: return "U64";
    case 0xD0: return "I8";
    case 0xD1: return "I16";
    case 0xD2: return "I32";
    case 0xD3: return "I64";
    case 0xD4: return "FixExt1";
    case 0xD5: return "FixExt2";
    case 0xD6: return "FixExt4";
    case 0xD7: return "FixExt8";
    case 0xD8: return "FixExt16";
    case 0xD9: return "Str8";
    case 0xDA: return "Str16";
    case 0xDB: return "Str32";
    case 0xDC: return "Array16";
    case 0xDD: return "Array32";
    case 0xDE: return "Map16";
    // Every byte from 0xC0 to 0xDE has a case above, so only 0xDF reaches here.
    default: return "Map32";  // 0xDF, the only byte left
  }
}

std::string msgpack_wrong_marker_message(std::uint8_t marker) {
  return "wrong msgpack marker " + std::string(msgpack_marker_name(marker));
}

std::string msgpack_wrong_marker_message(const DocValue& value) {
  // Quotes the marker kept in the value's origin, which is set when the value is read.
  return msgpack_wrong_marker_message(value.origin().marker);
}

// Carries no detail of the value or of the target type.
std::string msgpack_out_of_range_message() { return "numeric cast found out of range"; }

std::string msgpack_union_length_message(std::size_t found) {
  return "array had incorrect length, expected " + std::to_string(found);
}

// Both IO texts end with the same fill-failure phrase; they differ only in whether a marker or
// data was being read.
std::string msgpack_marker_io_message() { return "IO error while reading marker: " + std::string(kFillFailure); }

std::string msgpack_data_io_message() { return "IO error while reading data: " + std::string(kFillFailure); }

std::string msgpack_depth_limit_message() { return "depth limit exceeded"; }

std::string msgpack_invalid_utf8_message(std::string_view utf8_problem) {
  return "string found to be invalid utf8: " + std::string(utf8_problem);
}

}  // namespace vorelm
