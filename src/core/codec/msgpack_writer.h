// MessagePack bytes out, always in the shortest form that holds each value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/doc_value.h"

namespace vorelm {

// Appends to a byte string. Arrays and maps are written as a header (the item count)
// followed by the items, which the caller writes next.
class MsgpackWriter {
 public:
  void write_nil();
  void write_bool(bool value);
  // Positive fixint below 128, else uint 8, 16, 32 or 64.
  void write_uint(std::uint64_t value);
  // Non-negative values as write_uint; -32..-1 as negative fixint; else int 8..64.
  void write_int(std::int64_t value);
  void write_f32(float value);
  void write_f64(double value);
  // fixstr (up to 31 bytes), str 8, str 16 or str 32.
  void write_str(std::string_view utf8);
  // bin 8, bin 16 or bin 32.
  void write_bin(std::string_view bytes);
  // fixext 1/2/4/8/16 for those sizes, else ext 8, 16 or 32.
  void write_ext(std::int8_t type, std::string_view data);
  // fixarray (up to 15), array 16 or array 32.
  void write_array_header(std::size_t count);
  // fixmap (up to 15), map 16 or map 32.
  void write_map_header(std::size_t count);

  const std::string& bytes() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void put(std::uint8_t byte) { out_.push_back(static_cast<char>(byte)); }
  void put_be(std::uint64_t value, std::size_t width);
  // A length that does not fit 32 bits cannot be written at all.
  static std::uint32_t checked_length(std::size_t length);

  std::string out_;
};

// The whole document, integers and floats in the forms of their kind (floats as f64).
std::string write_msgpack(const DocValue& value);

}  // namespace vorelm
