// A window of a series moved from one instant to the next: its bounds found from the
// previous window's by moving pointers, and its result carried across instants where
// that keeps it right.
//
// Min and max slide by monotonic queues and give the very double the kernel gives on
// the window. Sums and means slide only on request (`sliding_sums`), as compensated
// running sums whose results may differ from the ordered sum in the last bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

#include "eval/metric_functions.h"
#include "support/time.h"

namespace vorelm {

// The first index whose instant is after `instant` (when `inclusive`) or at or after it
// (otherwise), starting from the answer `hint` for an earlier query: forward by
// galloping, backward by binary search.
size_t seek(std::span<const UtcInstant> times, size_t hint, UtcInstant instant, bool inclusive);

// How a function's window result may be carried from one instant to the next.
enum class Sliding : uint8_t { None, Min, Max, Sum, Mean };
Sliding sliding_kind(const SeriesFunction& function, bool sliding_sums);

class SlidingWindow {
 public:
  // The result over the points [begin, end) of `values`, for a kind other than None. A
  // window that moves back is rebuilt from its points; one that moves forward drops and
  // adds only the points that leave and enter it.
  double slide(std::span<const double> values, size_t begin, size_t end, Sliding kind);
  // Forgets the points held, as before the first slide.
  void reset(size_t at);

  size_t begin() const { return begin_; }
  size_t end() const { return end_; }

 private:
  size_t begin_ = 0;  // the points [begin, end) were in the previous window
  size_t end_ = 0;
  std::deque<size_t> extremes_;  // min/max: indices of candidate extremes, in index order
  double sum_ = 0.0;             // sum/mean: Neumaier-compensated running sum of the numbers
  double compensation_ = 0.0;
  size_t nans_ = 0;              // NaN values inside the window
  size_t rebuilt_until_ = 0;     // the end of the window when the sum was last rebuilt
};

}  // namespace vorelm
