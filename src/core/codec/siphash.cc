/*
 * Computes SipHash over bytes fed in pieces. The constructor mixes the two key words into four
 * state words with fixed constants. write packs bytes little-endian into 64-bit blocks and
 * compresses each full block with C rounds. finish compresses the last block and runs D rounds on
 * a copy.
 */
#include "codec/siphash.h"

#include <bit>

namespace vorelm {

namespace {

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

}  // namespace

template <int C, int D>
SipHasher<C, D>::SipHasher(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

template <int C, int D>
void SipHasher<C, D>::compress(std::uint64_t block) {
  v3_ ^= block;
  for (int i = 0; i < C; ++i) sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= block;
}

template <int C, int D>
void SipHasher<C, D>::write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  length_ += size;
  for (std::size_t i = 0; i < size; ++i) {
    // Byte k of a block lands at bits 8k, so the bytes 01 02 form 0x0201.
    tail_ |= std::uint64_t{bytes[i]} << (8 * tail_length_);
    if (++tail_length_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_length_ = 0;
    }
  }
}

template <int C, int D>
std::uint64_t SipHasher<C, D>::finish() const {
  // Works on a copy, so later writes continue from the unfinished state.
  SipHasher copy = *this;
  // The last block holds the 0 to 7 pending bytes, with the low byte of the total length in its
  // top byte.
  copy.compress(copy.tail_ | (copy.length_ << 56));
  copy.v2_ ^= 0xff;
  for (int i = 0; i < D; ++i) sip_round(copy.v0_, copy.v1_, copy.v2_, copy.v3_);
  return copy.v0_ ^ copy.v1_ ^ copy.v2_ ^ copy.v3_;
}

template class SipHasher<1, 3>;
template class SipHasher<2, 4>;

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) {
  SipHasher13 hasher(k0, k1);
  hasher.write(bytes);
  return hasher.finish();
}

}  // namespace vorelm
