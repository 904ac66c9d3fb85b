#include "codec/float_text.h"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace vorelm {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal exponent of the leading significant digit (the e in d.ddd x 10^e), saturated
// far beyond the range of a double. Only called on texts that from_chars accepted.
std::int64_t leading_exponent(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  std::int64_t integer_digits = 0;
  std::int64_t first_significant = -1;  // index among all mantissa digits
  std::int64_t digit_index = 0;
  for (; i < text.size() && is_digit(text[i]); ++i, ++digit_index, ++integer_digits) {
    if (first_significant < 0 && text[i] != '0') first_significant = digit_index;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i, ++digit_index) {
      if (first_significant < 0 && text[i] != '0') first_significant = digit_index;
    }
  }
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size() && is_digit(text[i]); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  if (first_significant < 0) return 0;
  return integer_digits - 1 - first_significant + exponent;
}

bool has_decimal_form(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  std::size_t digits = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == text.size();
}

}  // namespace

std::optional<double> float_from_text(std::string_view text) {
  double value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // from_chars would also take "inf" and "nan"; only the decimal form is wanted.
  if (!has_decimal_form(text)) return std::nullopt;
  const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  if (ptr != end) return std::nullopt;
  if (ec == std::errc()) return value;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  if (leading_exponent(text) > 0) return std::nullopt;
  return text[0] == '-' ? -0.0 : 0.0;
}

std::string float_to_text(double value) {
  char buffer[64];
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? ptr : buffer);
  if (text == "nan" || text == "-nan") return "NaN";
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace vorelm
