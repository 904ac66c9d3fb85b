/*
 * Implements the instant, duration and calendar arithmetic declared in time.h. Sums and
 * differences are done on an __int128 nanosecond total and brought back through from_total_nanos,
 * the one place the int64 range is checked. Instants floor-divide so nanos stays non-negative;
 * durations truncate so nanos keeps the sign of seconds. days_from_civil and to_civil convert
 * between civil dates and day counts over 400-year eras, and format_rfc3339 writes the result of
 * to_civil.
 */
#include "support/time.h"

#include <cstdio>
#include <limits>

namespace vorelm {

namespace {

constexpr int64_t kSecondsPerDay = 86'400;

// Floor division and modulo for a positive divisor.
constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
constexpr __int128 floor_div128(__int128 a, __int128 b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

bool fits_int64(__int128 v) {
  return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

}  // namespace

std::optional<SignedDuration> SignedDuration::from_total_nanos(__int128 total) {
  __int128 seconds = total / kNanosPerSecond;  // truncation keeps nanos with the sign of seconds
  if (!fits_int64(seconds)) return std::nullopt;
  return SignedDuration{static_cast<int64_t>(seconds), static_cast<int32_t>(total % kNanosPerSecond)};
}

// Example: a total of -1 gives seconds -1 and nanos 999'999'999, while
// SignedDuration::from_total_nanos(-1) gives seconds 0 and nanos -1.
std::optional<UtcInstant> UtcInstant::from_total_nanos(__int128 total) {
  __int128 seconds = floor_div128(total, kNanosPerSecond);
  if (!fits_int64(seconds)) return std::nullopt;
  return UtcInstant{static_cast<int64_t>(seconds), static_cast<uint32_t>(total - seconds * kNanosPerSecond)};
}

// 2000 is a leap year and 1900 is not.
bool is_leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

uint32_t days_in_month(int64_t year, uint32_t month) {
  static constexpr uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days from civil, after the well-known era-based algorithm (400-year cycles).
int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day) {
  // January and February count as the end of the previous year, so a leap day falls last in the
  // shifted year.
  year -= month <= 2;
  const int64_t era = floor_div(year, 400);
  const int64_t yoe = year - era * 400;                                         // [0, 399]
  // The year starts in March: month 3 gives 0 and month 1 gives (153*10+2)/5 = 306.
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;  // [0, 365]
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                    // [0, 146096]
  return era * 146097 + doe - 719468;
}

std::optional<CivilDateTime> to_civil(UtcInstant instant) {
  // Floor division keeps secs in 0..86399, so -1 seconds becomes day -1 at 23:59:59.
  int64_t days = floor_div(instant.seconds, kSecondsPerDay);
  int64_t secs = instant.seconds - days * kSecondsPerDay;
  // This adds back the offset that days_from_civil subtracts, so both use the same era origin.
  days += 719468;
  const int64_t era = floor_div(days, 146097);
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const uint32_t day = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  const uint32_t month = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t year = yoe + era * 400 + (month <= 2);
  if (year < std::numeric_limits<int32_t>::min() || year > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  CivilDateTime c;
  c.year = static_cast<int32_t>(year);
  c.month = month;
  c.day = day;
  c.hour = static_cast<uint32_t>(secs / 3600);
  c.minute = static_cast<uint32_t>(secs % 3600 / 60);
  c.second = static_cast<uint32_t>(secs % 60);
  c.nanos = instant.nanos;
  return c;
}

std::optional<UtcInstant> from_civil(const CivilDateTime& c) {
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > days_in_month(c.year, c.month) || c.hour > 23 ||
      c.minute > 59 || c.second > 59 || c.nanos >= kNanosPerSecond)
    return std::nullopt;
  const int64_t days = days_from_civil(c.year, c.month, c.day);
  // With a year inside int32 this is at most about 6.8e16 seconds, well inside int64.
  return UtcInstant{days * kSecondsPerDay + c.hour * 3600 + c.minute * 60 + c.second, c.nanos};
}

std::optional<UtcInstant> checked_add(UtcInstant instant, SignedDuration duration) {
  // Adding in __int128 cannot overflow before from_total_nanos checks the range.
  return UtcInstant::from_total_nanos(instant.total_nanos() + duration.total_nanos());
}

std::optional<UtcInstant> checked_sub(UtcInstant instant, SignedDuration duration) {
  return UtcInstant::from_total_nanos(instant.total_nanos() - duration.total_nanos());
}

std::optional<SignedDuration> checked_difference(UtcInstant a, UtcInstant b) {
  return SignedDuration::from_total_nanos(a.total_nanos() - b.total_nanos());
}

std::string format_rfc3339(UtcInstant instant, int fraction_digits) {
  auto civil = to_civil(instant);
  if (!civil) return "<out-of-range instant>";
  // A leap second is held as the second before it with a fraction of one second or
  // more, and written as second 60.
  if (civil->nanos >= kNanosPerSecond) {
    civil->second += 1;
    civil->nanos -= static_cast<uint32_t>(kNanosPerSecond);
  }
  char buf[96];
  int n;
  if (civil->year >= 0 && civil->year <= 9999)
    n = std::snprintf(buf, sizeof buf, "%04d", civil->year);
  else
    n = std::snprintf(buf, sizeof buf, "%+05d", civil->year);
  // The year part takes 4 to 11 characters: -1 is written "-0001" and 10000 "+10000".
  n += std::snprintf(buf + n, sizeof buf - n, "-%02u-%02uT%02u:%02u:%02u", civil->month, civil->day, civil->hour,
                     civil->minute, civil->second);
  if (fraction_digits > 0) {
    if (fraction_digits > 9) fraction_digits = 9;
    char frac[16];
    std::snprintf(frac, sizeof frac, "%09u", civil->nanos);
    // Cutting the zero-padded nine digits truncates: 123456789 with 3 digits gives "123".
    frac[fraction_digits] = '\0';
    n += std::snprintf(buf + n, sizeof buf - n, ".%s", frac);
  }
  std::snprintf(buf + n, sizeof buf - n, "Z");
  return buf;
}

std::string format_rfc3339_shortest(UtcInstant instant) {
  int digits = 0;
  // Each later test overrides the one before: nanos 1'500'000 gives 3, then 6, and stays 6, so the
  // output ends in ".001500".
  if (instant.nanos % 1'000'000'000 != 0) digits = 3;
  if (instant.nanos % 1'000'000 != 0) digits = 6;
  if (instant.nanos % 1'000 != 0) digits = 9;
  return format_rfc3339(instant, digits);
}

}  // namespace vorelm
