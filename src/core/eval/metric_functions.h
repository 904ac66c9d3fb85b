// The series (metric) functions that an aggregation applies to a window of a series.
//
// Every kernel reads the window's values in place through a SeriesView, makes one pass
// over them (two for a standard deviation) and allocates nothing. Results are plain
// doubles; turning a non-finite result into NaN is the caller's business.
//
// Daily kernels expect a regularly sampled series (the evaluator resamples to one day
// first) and take the period from the declared sampling.
#pragma once

#include <string_view>

#include "eval/time_series.h"
#include "support/error.h"

namespace vorelm {

using SeriesKernel = Result<double> (*)(const SeriesView& series);

struct SeriesFunction {
  std::string_view name;
  bool daily = false;
  SeriesKernel kernel = nullptr;
};

// Looks a series function up by exact, case-sensitive name; an unknown name fails with
// "Undefined metric function '<name>'".
Result<SeriesFunction> lookup_series_function(std::string_view name);

}  // namespace vorelm
