/*
 * Parses an RFC 3339 date-time into a UtcInstant, or returns one of the fixed error texts. A
 * Cursor reads the fixed-width fields and separators in order. An optional fraction and then a Z
 * or ±hh:mm zone follow, and no input may trail. The field ranges and the month length are checked
 * next. The civil time is then converted, with the zone offset subtracted.
 */
#include "persist/rfc3339.h"

#include <cstdint>

namespace vorelm::persist {

namespace {

std::string premature_end() { return "premature end of input"; }
std::string invalid_characters() { return "input contains invalid characters"; }
std::string out_of_range() { return "input is out of range"; }
std::string impossible() { return "no possible date and time matching input"; }
std::string trailing() { return "trailing input"; }

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // Exactly `count` decimal digits.
  std::expected<std::uint32_t, std::string> digits(std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (at_end()) return std::unexpected(premature_end());
      const char c = text_[pos_];
      if (c < '0' || c > '9') return std::unexpected(invalid_characters());
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      ++pos_;
    }
    return value;
  }

  // Consumes one character, which must be one of `accepted`.
  std::expected<void, std::string> expect(std::string_view accepted) {
    if (at_end()) return std::unexpected(premature_end());
    if (accepted.find(text_[pos_]) == std::string_view::npos) return std::unexpected(invalid_characters());
    ++pos_;
    return {};
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // Does not check bounds, so callers test at_end first.
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// A GNU statement expression: it yields the success value, or returns the error from the enclosing
// function.
#define RFC_TRY(expr)                                      \
  ({                                                       \
    auto rfc_result_ = (expr);                             \
    if (!rfc_result_) return std::unexpected(rfc_result_.error()); \
    std::move(*rfc_result_);                               \
  })

#define RFC_CHECK(expr)                                    \
  do {                                                     \
    auto rfc_result_ = (expr);                             \
    if (!rfc_result_) return std::unexpected(rfc_result_.error()); \
  } while (false)

}  // namespace

std::expected<UtcInstant, std::string> parse_rfc3339(std::string_view text) {
  Cursor in(text);
  CivilDateTime civil;
  civil.year = static_cast<int32_t>(RFC_TRY(in.digits(4)));
  RFC_CHECK(in.expect("-"));
  civil.month = RFC_TRY(in.digits(2));
  RFC_CHECK(in.expect("-"));
  civil.day = RFC_TRY(in.digits(2));
  // The date and the time may be separated by 'T', 't' or a space.
  RFC_CHECK(in.expect("Tt "));
  civil.hour = RFC_TRY(in.digits(2));
  RFC_CHECK(in.expect(":"));
  civil.minute = RFC_TRY(in.digits(2));
  RFC_CHECK(in.expect(":"));
  civil.second = RFC_TRY(in.digits(2));
  // The fraction is scaled up to nine digits. ".5" reads nanos 5 with count 1, then multiplies by
  // ten eight times, giving 500000000.
  if (!in.at_end() && in.peek() == '.') {
    in.advance();
    std::uint32_t nanos = 0;
    std::size_t count = 0;
    while (!in.at_end() && in.peek() >= '0' && in.peek() <= '9') {
      // Digits past the ninth are below a nanosecond and are dropped.
      if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(in.peek() - '0');
      ++count;
      in.advance();
    }
    // A '.' with no digit after it is refused: as a premature end if the input stops there,
    // otherwise as invalid characters.
    if (count == 0) return std::unexpected(in.at_end() ? premature_end() : invalid_characters());
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
    civil.nanos = nanos;
  }
  std::int64_t offset_seconds = 0;
  if (in.at_end()) return std::unexpected(premature_end());
  const char zone = in.peek();
  // "-05:30" gives (5*60+30)*60 = 19800 seconds, negated to -19800. Subtracting that from the
  // local time adds five and a half hours.
  if (zone == 'Z' || zone == 'z') {
    in.advance();
  } else if (zone == '+' || zone == '-') {
    in.advance();
    const std::uint32_t hours = RFC_TRY(in.digits(2));
    RFC_CHECK(in.expect(":"));
    const std::uint32_t minutes = RFC_TRY(in.digits(2));
    if (hours > 23 || minutes > 59) return std::unexpected(out_of_range());
    offset_seconds = (static_cast<std::int64_t>(hours) * 60 + minutes) * 60;
    if (zone == '-') offset_seconds = -offset_seconds;
  } else {
    return std::unexpected(invalid_characters());
  }
  if (!in.at_end()) return std::unexpected(trailing());

  // A second of 60 is allowed for a leap second, and a day of 31 passes here. A day like February
  // 30 is caught next against the month's real length and reported as impossible.
  if (civil.month < 1 || civil.month > 12 || civil.day < 1 || civil.day > 31 || civil.hour > 23 ||
      civil.minute > 59 || civil.second > 60) {
    return std::unexpected(out_of_range());
  }
  if (civil.day > days_in_month(civil.year, civil.month)) return std::unexpected(impossible());
  // A leap second is held as the second before it with a fraction of one second or more,
  // which is also how the start-date text writes such an instant.
  const bool leap_second = civil.second == 60;
  if (leap_second) civil.second = 59;
  const auto local = from_civil(civil);
  if (!local) return std::unexpected(out_of_range());
  auto utc = checked_sub(*local, SignedDuration{offset_seconds, 0});
  if (!utc) return std::unexpected(out_of_range());
  // For "23:59:60.5Z" the second becomes 59 and nanos becomes 500000000 + 1000000000, so the
  // fraction reaches one second or more.
  if (leap_second) utc->nanos += static_cast<std::uint32_t>(kNanosPerSecond);
  return *utc;
}

}  // namespace vorelm::persist
