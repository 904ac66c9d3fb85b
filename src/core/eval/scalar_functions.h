// The built-in scalar functions of the language (ln, min, max, abs, exp, pow, log, erf,
// sqrt, log10, normal_cdf, @uniswap_v3_tick_to_spot).
//
// A built-in is identified by its name together with its argument count: `min` exists
// only with two arguments, so a one-argument `min` is left to the custom functions.
// Every function computes on decimals, returns NaN as soon as an argument is NaN, and
// never fails: arithmetic that has no representable result gives NaN.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "language/builtin_ref.h"
#include "number/number.h"
#include "support/error.h"

namespace vorelm {

// Receives exactly the argument count it was looked up with.
using ScalarFunction = Number (*)(std::span<const Number> arguments);

struct BuiltinScalarFunction {
  std::string_view name;
  size_t argument_count = 0;
  ScalarFunction function = nullptr;
};

// The built-in with this exact (case-sensitive) name and argument count, or nullptr.
// Allocation-free, for paths that fall back to custom functions.
const BuiltinScalarFunction* find_scalar_function(std::string_view name, size_t argument_count) noexcept;

// As find_scalar_function, failing with "Undefined scalar function '<name>' (with <count>
// arguments)" when there is none.
Result<BuiltinScalarFunction> lookup_scalar_function(std::string_view name, size_t argument_count);

// The built-in of this name and argument count as a catalogue index, resolved once so
// that evaluation looks no name up; unresolved when there is none (a custom function).
BuiltinRef resolve_scalar_function(std::string_view name, size_t argument_count) noexcept;
// The built-in that resolve_scalar_function resolved to.
const BuiltinScalarFunction& scalar_function_at(BuiltinRef ref) noexcept;

// Every built-in scalar function's name, for suggestions.
std::vector<std::string> scalar_function_names();

}  // namespace vorelm
