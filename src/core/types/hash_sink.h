// Structural hashing: values feed their content into a byte sink by fixed rules, so the
// same content always gives the same bytes whatever the process (the parameter signature
// depends on it) and equal values hash alike in hash containers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorelm::types {

class HashSink {
 public:
  virtual ~HashSink() = default;
  virtual void write_bytes(const unsigned char* data, std::size_t size) = 0;

  void write_u8(std::uint8_t value) { write_bytes(&value, 1); }
  void write_u32(std::uint32_t value);  // little-endian
  void write_u64(std::uint64_t value);  // little-endian
  void write_i64(std::int64_t value) { write_u64(static_cast<std::uint64_t>(value)); }
  void write_bool(bool value) { write_u8(value ? 1 : 0); }
  // Text: its bytes, then 0xFF (a byte that never occurs in UTF-8), so that
  // ("ab", "c") and ("a", "bc") differ.
  void write_text(std::string_view text);
  // Alternative index of a tagged union with two or more alternatives.
  void write_index(std::size_t index) { write_u64(index); }
  // Element count of a sequence, written before its elements.
  void write_count(std::size_t count) { write_u64(count); }
};

// A fast in-process hasher for hash containers (not for anything stored).
class InProcessHasher final : public HashSink {
 public:
  void write_bytes(const unsigned char* data, std::size_t size) override;
  std::size_t finish() const;

 private:
  std::uint64_t state_ = 0xcbf29ce484222325ull;
};

// Hashes any value that has `void hash_into(HashSink&) const`.
template <class T>
std::size_t in_process_hash(const T& value) {
  InProcessHasher hasher;
  value.hash_into(hasher);
  return hasher.finish();
}

}  // namespace vorelm::types
