// UTC instants and signed durations with nanosecond resolution, and the civil
// (proleptic Gregorian) calendar conversions the library needs for dates in text
// form. Arithmetic that could leave the representable range is checked and returns
// std::nullopt instead of a wrong instant.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vorelm {

inline constexpr int64_t kNanosPerSecond = 1'000'000'000;

// A signed span of time. Normalised: |nanos| < 1e9 and nanos has the sign of seconds
// (or seconds is 0).
struct SignedDuration {
  int64_t seconds = 0;
  int32_t nanos = 0;

  static SignedDuration from_seconds(int64_t s) { return {s, 0}; }
  // Builds a normalised duration from a total count of nanoseconds.
  static std::optional<SignedDuration> from_total_nanos(__int128 total);
  __int128 total_nanos() const { return static_cast<__int128>(seconds) * kNanosPerSecond + nanos; }
  bool is_negative() const { return seconds < 0 || nanos < 0; }

  friend bool operator==(const SignedDuration&, const SignedDuration&) = default;
  friend std::strong_ordering operator<=>(const SignedDuration& a, const SignedDuration& b) {
    return a.total_nanos() <=> b.total_nanos();
  }
};

// A point in time: seconds since 1970-01-01T00:00:00Z and nanoseconds within the second.
struct UtcInstant {
  int64_t seconds = 0;
  uint32_t nanos = 0;  // 0..999'999'999

  static std::optional<UtcInstant> from_total_nanos(__int128 total);
  __int128 total_nanos() const { return static_cast<__int128>(seconds) * kNanosPerSecond + nanos; }

  friend bool operator==(const UtcInstant&, const UtcInstant&) = default;
  friend std::strong_ordering operator<=>(const UtcInstant&, const UtcInstant&) = default;
};

struct CivilDateTime {
  int32_t year = 1970;
  uint32_t month = 1;   // 1..12
  uint32_t day = 1;     // 1..31
  uint32_t hour = 0;    // 0..23
  uint32_t minute = 0;  // 0..59
  uint32_t second = 0;  // 0..59
  uint32_t nanos = 0;   // 0..999'999'999

  friend bool operator==(const CivilDateTime&, const CivilDateTime&) = default;
};

bool is_leap_year(int64_t year);
uint32_t days_in_month(int64_t year, uint32_t month);

// Days since 1970-01-01 of a civil date (no range check on the fields).
int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day);

// The civil date and time of an instant. Fails only when the year leaves int32.
std::optional<CivilDateTime> to_civil(UtcInstant instant);
// The instant of a civil date and time; fails when a field is out of range.
std::optional<UtcInstant> from_civil(const CivilDateTime& civil);

std::optional<UtcInstant> checked_add(UtcInstant instant, SignedDuration duration);
std::optional<UtcInstant> checked_sub(UtcInstant instant, SignedDuration duration);
// a - b.
std::optional<SignedDuration> checked_difference(UtcInstant a, UtcInstant b);

// "YYYY-MM-DDTHH:MM:SS[.fraction]Z" with exactly `fraction_digits` (0..9) digits of the
// nanoseconds, truncated. Years outside 0..9999 are written with a sign and at least four digits.
std::string format_rfc3339(UtcInstant instant, int fraction_digits);
// As above with the fewest of 0, 3, 6 or 9 fraction digits that show the nanoseconds exactly.
std::string format_rfc3339_shortest(UtcInstant instant);

}  // namespace vorelm

template <>
struct std::hash<vorelm::UtcInstant> {
  size_t operator()(const vorelm::UtcInstant& t) const noexcept {
    return std::hash<int64_t>()(t.seconds) * 1000003u ^ std::hash<uint32_t>()(t.nanos);
  }
};

template <>
struct std::hash<vorelm::SignedDuration> {
  size_t operator()(const vorelm::SignedDuration& d) const noexcept {
    return std::hash<int64_t>()(d.seconds) * 1000003u ^ std::hash<int32_t>()(d.nanos);
  }
};
