/*
 * Allocates 64-byte-aligned, zero-filled column memory and packs byte flags into bit columns,
 * least significant bit first. pack_bits and validity_bits only OR bits in, so they rely on the
 * constructor's zero fill.
 */
#include "support/column_buffer.h"

#include <cstring>
#include <new>

namespace vorelm {

namespace {

constexpr size_t kAlignment = 64;

}  // namespace

ColumnBuffer::ColumnBuffer(size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  // aligned_alloc needs a size that is a multiple of the alignment, so 100 bytes rounds to 128
  // while size_ stays 100.
  const size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
  void* block = std::aligned_alloc(kAlignment, rounded);
  if (block == nullptr) throw std::bad_alloc();
  std::memset(block, 0, rounded);
  data_.reset(static_cast<std::byte*>(block));
}

ColumnBuffer pack_bits(std::span<const uint8_t> flags) {
  ColumnBuffer bits((flags.size() + 7) / 8);
  auto* out = reinterpret_cast<uint8_t*>(bits.data());
  for (size_t i = 0; i < flags.size(); ++i) out[i / 8] |= static_cast<uint8_t>((flags[i] != 0) << (i % 8));
  return bits;
}

ColumnBuffer validity_bits(std::span<const uint8_t> missing, size_t& missing_count) {
  missing_count = 0;
  for (uint8_t flag : missing) missing_count += flag != 0;
  // With nothing missing no bitmap is built, and an empty buffer stands for every value valid.
  if (missing_count == 0) return ColumnBuffer();
  ColumnBuffer bits((missing.size() + 7) / 8);
  auto* out = reinterpret_cast<uint8_t*>(bits.data());
  // A present value sets bit i%8 of byte i/8, so value 10 sets bit 2 of byte 1.
  for (size_t i = 0; i < missing.size(); ++i) out[i / 8] |= static_cast<uint8_t>((missing[i] == 0) << (i % 8));
  return bits;
}

}  // namespace vorelm
