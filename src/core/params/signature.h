// The 64-bit signature of sealed parameters: SipHash-1-3 with both key words 0 over the
// structural bytes of the start date and of the custom functions in name order. The
// registry is not covered, so parameters that differ only in agents, protocols, tokens
// or agent variables have equal signatures.
#pragma once

#include <cstdint>
#include <string>

#include "params/parameters.h"
#include "support/time.h"
#include "types/hash_sink.h"

namespace vorelm {

struct Signature {
  std::uint64_t value = 0;

  bool operator==(const Signature&) const = default;
  // Upper-case hexadecimal digits, without leading zeros ("0" for zero).
  std::string hex() const;
};

// The calendar date of `start_date` as one 32-bit word: year × 8192 + ordinal day
// (1..366) × 16 + the year's class. The class has bit 3 set for a common year and
// holds in bits 0..2 the weekday of 31 December of the previous year (Monday 7,
// Tuesday 1, ..., Sunday 6). A negative year gives a negative code, returned in two's
// complement; arithmetic wraps for years beyond the code's range.
std::uint32_t start_date_code(UtcInstant start_date);

// The date code, the seconds since midnight and the nanoseconds, each as an unsigned
// 32-bit little-endian word.
void write_start_date(types::HashSink& sink, UtcInstant start_date);

// The signature of a start date and custom functions.
Signature compute_signature(UtcInstant start_date, const CustomFunctions& custom_functions);
inline Signature compute_signature(const Parameters& parameters) {
  return compute_signature(parameters.start_date(), parameters.custom_functions());
}

}  // namespace vorelm
