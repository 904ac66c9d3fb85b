// SipHash with 64-bit output, incrementally fed. SipHash-1-3 (one compression round
// per block, three finalisation rounds) signs the parameters; the 2-4 instance exists
// so the shared core can be checked against the published 2-4 vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorelm {

template <int CompressionRounds, int FinalizationRounds>
class SipHasher {
 public:
  explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0);

  void write(const void* data, std::size_t size);
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }

  // The hash of everything written so far; the hasher can go on being fed.
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t block);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;       // pending bytes, little-endian
  std::size_t tail_length_ = 0;  // 0..7
  std::uint64_t length_ = 0;     // total bytes written
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

extern template class SipHasher<1, 3>;
extern template class SipHasher<2, 4>;

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}  // namespace vorelm
