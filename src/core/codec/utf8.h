// UTF-8 validation with the error description the readers quote.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorelm {

struct Utf8Problem {
  std::size_t valid_up_to = 0;  // bytes before the first bad sequence
  // Length of the bad sequence's maximal well-formed prefix plus the offending byte
  // (1 to 3); absent when the text ends inside an otherwise well-formed sequence.
  std::optional<std::size_t> error_len;
};

// The first problem in `bytes`, or nothing when they are well-formed UTF-8
// (no overlong forms, no surrogates, nothing above U+10FFFF).
std::optional<Utf8Problem> find_utf8_problem(std::string_view bytes);

// Length of the well-formed sequence that starts at `bytes[0]`, or 0 when the bytes
// there do not start one (or end before it is complete).
std::size_t utf8_sequence_length(std::string_view bytes);

// "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
std::string describe_utf8_problem(const Utf8Problem& problem);

}  // namespace vorelm
