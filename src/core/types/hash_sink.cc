#include "types/hash_sink.h"

namespace vorelm::types {

void HashSink::write_u32(std::uint32_t value) {
  unsigned char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  write_bytes(bytes, 4);
}

void HashSink::write_u64(std::uint64_t value) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  write_bytes(bytes, 8);
}

void HashSink::write_text(std::string_view text) {
  write_bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  write_u8(0xFF);
}

// FNV-1a over the bytes, finished with a 64-bit mixer so that the low bits used by
// bucket indexes depend on every input byte.
void InProcessHasher::write_bytes(const unsigned char* data, std::size_t size) {
  std::uint64_t h = state_;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 0x100000001b3ull;
  }
  state_ = h;
}

std::size_t InProcessHasher::finish() const {
  std::uint64_t h = state_;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return static_cast<std::size_t>(h);
}

}  // namespace vorelm::types
