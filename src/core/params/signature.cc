#include "params/signature.h"

#include <charconv>

#include "codec/siphash_sink.h"
#include "params/tree_structure.h"

namespace vorelm {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

// The proleptic Gregorian year of a day counted from 1970-01-01, for any day an
// instant can name (no int32 limit on the year).
std::int64_t year_of_day(std::int64_t days) {
  const std::int64_t shifted = days + 719'468;  // from 0000-03-01
  const std::int64_t era = floor_div(shifted, 146'097);
  const std::int64_t day_of_era = shifted - era * 146'097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const bool january_or_february = month_from_march >= 10;
  return year_of_era + era * 400 + (january_or_february ? 1 : 0);
}

}  // namespace

std::string Signature::hex() const {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, 16);
  std::string out(digits, end);
  for (char& c : out) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::uint32_t start_date_code(UtcInstant start_date) {
  const std::int64_t day = floor_div(start_date.seconds, kSecondsPerDay);
  const std::int64_t year = year_of_day(day);
  const std::int64_t first_day = days_from_civil(year, 1, 1);
  const std::int64_t ordinal = day - first_day + 1;
  // 1970-01-01 was a Thursday: with Monday as 0 it is weekday 3.
  const std::int64_t weekday_before = floor_mod(first_day - 1 + 3, 7);
  const std::uint32_t year_class = (is_leap_year(year) ? 0u : 8u) | (weekday_before == 0 ? 7u : std::uint32_t(weekday_before));
  // Unsigned arithmetic wraps like the two's complement code it stands for.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(year) * 8192u +
                                    static_cast<std::uint64_t>(ordinal) * 16u + year_class);
}

void write_start_date(types::HashSink& sink, UtcInstant start_date) {
  sink.write_u32(start_date_code(start_date));
  sink.write_u32(static_cast<std::uint32_t>(floor_mod(start_date.seconds, kSecondsPerDay)));
  sink.write_u32(start_date.nanos);
}

Signature compute_signature(UtcInstant start_date, const CustomFunctions& custom_functions) {
  SipHashSink sink;
  write_start_date(sink, start_date);
  // The map is ordered by name bytes, so no sorting is needed and nothing depends on
  // the order in which the functions were added.
  for (const auto& [name, function] : custom_functions) {
    sink.write_text(name);
    write_structure(sink, function);
  }
  return Signature{sink.finish()};
}

}  // namespace vorelm
