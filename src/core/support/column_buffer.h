// Memory for a column of fixed-width values handed to other libraries: aligned to 64
// bytes, as columnar formats recommend so that readers may use wide loads on it, and
// freed by its owner alone. Bit columns (truth values, validity) pack the least
// significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace vorelm {

class ColumnBuffer {
 public:
  ColumnBuffer() = default;
  // Zero-filled room for `bytes` bytes; empty (null data) when `bytes` is 0. Throws
  // std::bad_alloc when memory runs out, as the containers of the library do.
  explicit ColumnBuffer(size_t bytes);

  std::byte* data() { return data_.get(); }
  const std::byte* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  struct Free {
    void operator()(std::byte* block) const { std::free(block); }
  };
  std::unique_ptr<std::byte, Free> data_;
  size_t size_ = 0;
};

// One bit per flag, set where `flags[i]` is non-zero.
ColumnBuffer pack_bits(std::span<const uint8_t> flags);
// One bit per flag, set where `flags[i]` is zero: the validity of values that `flags`
// marks as missing. Empty when no flag is set (every value valid).
ColumnBuffer validity_bits(std::span<const uint8_t> missing, size_t& missing_count);

}  // namespace vorelm
