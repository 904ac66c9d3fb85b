#include "codec/float_text.h"

#include "vorelm/platform_config.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#if !VORELM_HAVE_FLOAT_FROM_CHARS
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif
#endif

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

#if VORELM_HAVE_FLOAT_FROM_CHARS
std::from_chars_result read_double(const char* begin, const char* end, double& value) {
  return std::from_chars(begin, end, value, std::chars_format::general);
}
#else
// The C library's reader, in the "C" locale whatever the process's locale is, answering
// as from_chars does: out of range when the value overflows or underflows to zero.
std::from_chars_result read_double(const char* begin, const char* end, double& value) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  const std::string text(begin, end);  // the reader wants a terminated text
  char* stop = nullptr;
  errno = 0;
  const double read = strtod_l(text.c_str(), &stop, c_locale);
  const char* ptr = begin + (stop - text.c_str());
  if (stop == text.c_str()) return {begin, std::errc::invalid_argument};
  if (errno == ERANGE && (std::isinf(read) || read == 0)) return {ptr, std::errc::result_out_of_range};
  value = read;
  return {ptr, std::errc()};
}
#endif

}  // namespace

std::optional<double> float_from_text(std::string_view text) {
  double value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // from_chars would also take "inf" and "nan"; only the decimal form is wanted.
  if (!has_decimal_form(text)) return std::nullopt;
  const auto [ptr, ec] = read_double(begin, end, value);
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
