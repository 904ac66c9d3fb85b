// Fixed-width unsigned integers of N 64-bit limbs, for the intermediate values of decimal
// arithmetic that outgrow 128 bits (aligned sums, 192-bit products, wide quotients) and
// for the fixed-point arithmetic behind ln and exp. Private to the number module.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vorelm::number_detail {

using u128 = unsigned __int128;

// (hi·2^64 + lo) / d for hi < d, so that the quotient fits 64 bits. On x86-64 this is one
// divq; the generic 128-bit division would call a library routine that cannot assume
// hi < d.
inline uint64_t div_128_by_64(uint64_t hi, uint64_t lo, uint64_t d, uint64_t& rem) noexcept {
#if defined(__x86_64__)
  uint64_t q;
  __asm__("divq %[d]" : "=a"(q), "=d"(rem) : [d] "r"(d), "a"(lo), "d"(hi));
  return q;
#else
  u128 cur = (u128(hi) << 64) | lo;
  rem = uint64_t(cur % d);
  return uint64_t(cur / d);
#endif
}

template <size_t N>
struct WideUint {
  uint64_t w[N] = {};  // little-endian limbs

  static constexpr WideUint from(u128 v) noexcept {
    WideUint r;
    r.w[0] = uint64_t(v);
    if constexpr (N > 1) r.w[1] = uint64_t(v >> 64);
    return r;
  }

  constexpr bool is_zero() const noexcept {
    for (size_t i = 0; i < N; ++i)
      if (w[i]) return false;
    return true;
  }

  constexpr unsigned bit_length() const noexcept {
    for (size_t i = N; i-- > 0;)
      if (w[i]) return unsigned(i * 64 + 64 - std::countl_zero(w[i]));
    return 0;
  }

  // True when the value is below 2^128.
  constexpr bool fits_u128() const noexcept {
    for (size_t i = 2; i < N; ++i)
      if (w[i]) return false;
    return true;
  }
  constexpr u128 low128() const noexcept {
    if constexpr (N == 1) return w[0];
    else return (u128(w[1]) << 64) | w[0];
  }

  constexpr bool bit(unsigned i) const noexcept {
    return i < N * 64 && ((w[i / 64] >> (i % 64)) & 1);
  }
  // True when any of the bits below position i is set.
  constexpr bool any_below(unsigned i) const noexcept {
    if (i >= N * 64) return !is_zero();
    for (size_t k = 0; k < i / 64; ++k)
      if (w[k]) return true;
    return (i % 64) && (w[i / 64] & ((uint64_t(1) << (i % 64)) - 1));
  }

  friend constexpr int compare(const WideUint& a, const WideUint& b) noexcept {
    for (size_t i = N; i-- > 0;)
      if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
  }

  // this += b; returns the carry out.
  constexpr uint64_t add(const WideUint& b) noexcept {
    uint64_t carry = 0;
    for (size_t i = 0; i < N; ++i) {
      u128 s = u128(w[i]) + b.w[i] + carry;
      w[i] = uint64_t(s);
      carry = uint64_t(s >> 64);
    }
    return carry;
  }
  // this -= b; returns the borrow out.
  constexpr uint64_t sub(const WideUint& b) noexcept {
    uint64_t borrow = 0;
    for (size_t i = 0; i < N; ++i) {
      u128 d = u128(w[i]) - b.w[i] - borrow;
      w[i] = uint64_t(d);
      borrow = uint64_t(d >> 64) & 1;
    }
    return borrow;
  }

  // this *= m; returns the limb carried out of the top.
  constexpr uint64_t mul_small(uint64_t m) noexcept {
    uint64_t carry = 0;
    for (size_t i = 0; i < N; ++i) {
      u128 p = u128(w[i]) * m + carry;
      w[i] = uint64_t(p);
      carry = uint64_t(p >> 64);
    }
    return carry;
  }

  // this /= d (d != 0); returns the remainder.
  uint64_t div_small(uint64_t d) noexcept {
    uint64_t rem = 0;
    for (size_t i = N; i-- > 0;) {
      if (rem == 0 && w[i] < d) {  // leading limbs of small values: nothing to divide
        rem = w[i];
        w[i] = 0;
        continue;
      }
      w[i] = div_128_by_64(rem, w[i], d, rem);
    }
    return rem;
  }

  // this /= d for 0 < d < 2^96; returns the remainder. Works through the value 32 bits at
  // a time so that (remainder << 32) | chunk always fits 128 bits.
  u128 div_u96(u128 d) noexcept {
    if ((d >> 64) == 0) return div_small(uint64_t(d));
    u128 rem = 0;
    for (size_t i = N; i-- > 0;) {
      uint64_t hi = w[i] >> 32, lo = w[i] & 0xffffffffu;
      u128 cur = (rem << 32) | hi;
      uint64_t qh = uint64_t(cur / d);
      rem = cur % d;
      cur = (rem << 32) | lo;
      uint64_t ql = uint64_t(cur / d);
      rem = cur % d;
      w[i] = (qh << 32) | ql;
    }
    return rem;
  }

  constexpr void shl(unsigned s) noexcept {
    if (s >= N * 64) { *this = WideUint(); return; }
    size_t limbs = s / 64;
    unsigned bits = s % 64;
    for (size_t i = N; i-- > 0;) {
      uint64_t v = 0;
      if (i >= limbs) {
        v = w[i - limbs] << bits;
        if (bits && i > limbs) v |= w[i - limbs - 1] >> (64 - bits);
      }
      w[i] = v;
    }
  }
  constexpr void shr(unsigned s) noexcept {
    if (s >= N * 64) { *this = WideUint(); return; }
    size_t limbs = s / 64;
    unsigned bits = s % 64;
    for (size_t i = 0; i < N; ++i) {
      uint64_t v = 0;
      if (i + limbs < N) {
        v = w[i + limbs] >> bits;
        if (bits && i + limbs + 1 < N) v |= w[i + limbs + 1] << (64 - bits);
      }
      w[i] = v;
    }
  }
};

// Full product; the result has A + B limbs, so it never overflows.
template <size_t A, size_t B>
constexpr WideUint<A + B> mul_full(const WideUint<A>& a, const WideUint<B>& b) noexcept {
  WideUint<A + B> r;
  for (size_t i = 0; i < A; ++i) {
    if (!a.w[i]) continue;
    uint64_t carry = 0;
    for (size_t j = 0; j < B; ++j) {
      u128 p = u128(a.w[i]) * b.w[j] + r.w[i + j] + carry;
      r.w[i + j] = uint64_t(p);
      carry = uint64_t(p >> 64);
    }
    r.w[i + B] = carry;
  }
  return r;
}

// Copy into a different width: widening pads with zeros, narrowing keeps the low limbs.
template <size_t To, size_t From>
constexpr WideUint<To> resize(const WideUint<From>& v) noexcept {
  WideUint<To> r;
  for (size_t i = 0; i < To && i < From; ++i) r.w[i] = v.w[i];
  return r;
}

}  // namespace vorelm::number_detail
