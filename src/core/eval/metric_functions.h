// The series (metric) functions that an aggregation applies to a window of a series.
//
// Every kernel reads the window's values in place, makes one pass over them (two for a
// standard deviation) and allocates nothing. Results are plain doubles; turning a
// non-finite result into NaN is the caller's business.
//
// Daily kernels expect a regularly sampled series (the evaluator resamples to one day
// first) and take the period from the declared sampling.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "eval/time_series.h"
#include "language/builtin_ref.h"
#include "support/error.h"

namespace vorelm {

// A plain function reduces the values of a window; a daily function reads a series
// resampled to one day, with its sampling.
using ValuesKernel = double (*)(std::span<const double> values);
using DailyKernel = Result<double> (*)(const SeriesView& series);

// Recorded int64 values at a number of decimals, read as the doubles that
// Decimal::scaled_to_doubles makes of them.
struct ScaledValues {
  std::span<const int64_t> values;
  uint32_t decimals = 0;
};
// A plain kernel on such values: bit for bit the values kernel on their conversion,
// converting as it goes (in blocks that stay in the first-level cache, or only the
// values it needs) instead of through a buffer as long as the window.
using ScaledKernel = double (*)(ScaledValues values);

struct SeriesFunction {
  std::string_view name;
  bool daily = false;
  ValuesKernel values_kernel = nullptr;  // set when !daily
  DailyKernel daily_kernel = nullptr;    // set when daily
  ScaledKernel scaled_kernel = nullptr;  // set when !daily

  // The function on a window of a series.
  Result<double> apply(const SeriesView& window) const {
    if (daily) return daily_kernel(window);
    return values_kernel(window.values);
  }
};

// Looks a series function up by exact, case-sensitive name; an unknown name fails with
// "Undefined metric function '<name>'".
Result<SeriesFunction> lookup_series_function(std::string_view name);

// The series function of this name as a catalogue index, resolved once so that
// evaluation looks no name up; unresolved when there is none.
BuiltinRef resolve_series_function(std::string_view name) noexcept;
// The series function that resolve_series_function resolved to.
const SeriesFunction& series_function_at(BuiltinRef ref) noexcept;

// Every series function's name, for suggestions.
std::vector<std::string> series_function_names();

}  // namespace vorelm
