// A structural hash sink that feeds SipHash-1-3 with both key words 0: the hash the
// parameter signature is defined by. Values describe themselves through the shared
// types::HashSink rules (little-endian words, texts followed by 0xFF), so the bytes are
// the same in every process.
#pragma once

#include <cstdint>

#include "codec/siphash.h"
#include "types/hash_sink.h"

namespace vorelm {

class SipHashSink final : public types::HashSink {
 public:
  void write_bytes(const unsigned char* data, std::size_t size) override { hasher_.write(data, size); }
  std::uint64_t finish() const { return hasher_.finish(); }

 private:
  SipHasher13 hasher_{0, 0};
};

}  // namespace vorelm
