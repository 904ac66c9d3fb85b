// Decimal text to double and back, shared by the JSON and YAML codecs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorelm {

// The double nearest to `text`, a decimal number in the form
// [-]digits[.digits][(e|E)[+|-]digits] (either digit run of the mantissa may be empty,
// not both). Values too small for a double become a zero of the right sign; nothing
// when the magnitude is too large, or when `text` is not of that form.
std::optional<double> float_from_text(std::string_view text);

// The shortest decimal text that reads back as `value`, always with a fraction or an
// exponent so it reads back as a float ("1.0", "1.5e+300"); "NaN", "inf" or "-inf"
// for non-finite values.
std::string float_to_text(double value);

}  // namespace vorelm
