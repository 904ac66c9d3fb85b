#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "codec/siphash.h"
#include "codec/siphash_sink.h"

namespace vorelm {
namespace {

// Key bytes 00..0f and message bytes 00..n-1, as in the published test vectors.
std::string counting_bytes(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(i));
  return out;
}

constexpr std::uint64_t kKey0 = 0x0706050403020100ULL;
constexpr std::uint64_t kKey1 = 0x0f0e0d0c0b0a0908ULL;

struct Vector {
  std::size_t length;
  std::uint64_t hash;
};

template <class Hasher>
std::uint64_t hash_of(std::size_t length) {
  Hasher hasher(kKey0, kKey1);
  hasher.write(counting_bytes(length));
  return hasher.finish();
}

// The 2-4 instance shares every line of the 1-3 core except the round counts, so the
// published 2-4 vectors check the block handling, the length byte and the rounds.
TEST(SipHash, TwoFourMatchesPublishedVectors) {
  const Vector published[] = {
      {0, 0x726fdb47dd0e0e31ULL},  {1, 0x74f839c593dc67fdULL},  {2, 0x0d6c8009d9a94f5aULL},
      {3, 0x85676696d7fb7e2dULL},  {15, 0xa129ca6149be45e5ULL}, {63, 0x958a324ceb064572ULL},
  };
  for (const auto& v : published) EXPECT_EQ(hash_of<SipHasher24>(v.length), v.hash) << v.length;
}

// No published vectors for 1-3 with this key were at hand; these come from a separate
// implementation written from the algorithm description and checked against the 2-4
// vectors above, and cover empty, partial and whole final blocks.
TEST(SipHash, OneThreeMatchesReferenceVectors) {
  const Vector reference[] = {
      {0, 0xabac0158050fc4dcULL},  {1, 0xc9f49bf37d57ca93ULL},  {2, 0x82cb9b024dc7d44dULL},
      {3, 0x8bf80ab8e7ddf7fbULL},  {7, 0xd3927d989bb11140ULL},  {8, 0x369095118d299a8eULL},
      {9, 0x25a48eb36c063de4ULL},  {15, 0xd320d86d2a519956ULL}, {16, 0xcc4fdd1a7d908b66ULL},
      {17, 0x9cf2689063dbd80cULL}, {63, 0x9d199062b7bbb3a8ULL}, {64, 0xf17997ec4b4a6065ULL},
  };
  for (const auto& v : reference) {
    EXPECT_EQ(hash_of<SipHasher13>(v.length), v.hash) << v.length;
    EXPECT_EQ(siphash13(counting_bytes(v.length), kKey0, kKey1), v.hash) << v.length;
  }
}

TEST(SipHash, FeedingInPiecesGivesTheSameHash) {
  const std::string message = counting_bytes(64);
  const std::uint64_t whole = siphash13(message, kKey0, kKey1);
  for (std::size_t split = 0; split <= message.size(); ++split) {
    for (std::size_t second = split; second <= message.size(); second += 5) {
      SipHasher13 hasher(kKey0, kKey1);
      hasher.write(message.substr(0, split));
      const std::uint64_t partial = hasher.finish();  // finish leaves the hasher usable
      hasher.write(message.substr(split, second - split));
      hasher.write(message.substr(second));
      EXPECT_EQ(hasher.finish(), whole) << split << " " << second;
      EXPECT_EQ(partial, siphash13(message.substr(0, split), kKey0, kKey1));
    }
  }
}

TEST(SipHashSink, FeedsLittleEndianWordsAndTerminatedTexts) {
  SipHashSink structural;
  structural.write_u32(0x03020100);
  structural.write_u64(0x0b0a090807060504ULL);
  structural.write_i64(-2);
  structural.write_bool(true);
  structural.write_bool(false);
  structural.write_text("ab");
  structural.write_text("");

  std::string expected = counting_bytes(12);
  expected += std::string("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
  expected += std::string("\x01\x00", 2);
  expected += "ab\xFF\xFF";
  EXPECT_EQ(structural.finish(), siphash13(expected));
  // The zero-key hash of twelve bytes, as a start date alone contributes.
  EXPECT_EQ(siphash13(counting_bytes(12)), 0xa6baf4fb0f9fe1c2ULL);

  // The terminator keeps ("ab", "c") apart from ("a", "bc").
  SipHashSink left, right;
  left.write_text("ab");
  left.write_text("c");
  right.write_text("a");
  right.write_text("bc");
  EXPECT_NE(left.finish(), right.finish());
}

}  // namespace
}  // namespace vorelm
