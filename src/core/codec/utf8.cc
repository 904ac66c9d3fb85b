#include "codec/utf8.h"

#include <cstdint>

namespace vorelm {

namespace {

// The outcome of reading one sequence at the start of `bytes`: its length when it is
// well-formed; otherwise how many bytes belong to the broken prefix, or that the
// input ended inside the sequence.
struct SequenceScan {
  std::size_t length = 0;      // well-formed length, 0 when broken
  std::size_t error_len = 0;   // broken: bytes to report (1..3); 0 with truncated
  bool truncated = false;
};

SequenceScan scan_sequence(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {1, 0, false};
  std::size_t need;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {0, 1, false};
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= bytes.size()) return {0, 0, true};
    const std::uint8_t b = byte(i);
    const std::uint8_t lo = i == 1 ? low : 0x80;
    const std::uint8_t hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) return {0, i, false};
  }
  return {need, 0, false};
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  return scan_sequence(bytes).length;
}

std::optional<Utf8Problem> find_utf8_problem(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const SequenceScan scan = scan_sequence(bytes.substr(i));
    if (scan.length == 0) {
      Utf8Problem problem{i, std::nullopt};
      if (!scan.truncated) problem.error_len = scan.error_len;
      return problem;
    }
    i += scan.length;
  }
  return std::nullopt;
}

std::string describe_utf8_problem(const Utf8Problem& problem) {
  if (problem.error_len) {
    return "invalid utf-8 sequence of " + std::to_string(*problem.error_len) + " bytes from index " +
           std::to_string(problem.valid_up_to);
  }
  return "incomplete utf-8 byte sequence from index " + std::to_string(problem.valid_up_to);
}

}  // namespace vorelm
