// A window of a series moved from one instant to the next: its bounds found from the
// previous window's by moving pointers, and its result carried across instants where
// that keeps it right.
//
// Min and max slide by monotonic queues and give the very double the kernel gives on
// the window. Sums and means slide only on request (`sliding_sums`), as compensated
// running sums whose results may differ from the ordered sum in the last bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <span>

#include "eval/metric_functions.h"
#include "eval/window_sums.h"
#include "support/time.h"

namespace vorelm {

// Whether a point's time comes before `instant` (strictly, or at or before it when
// `inclusive`); a point's time is an instant or whole seconds as recorded.
inline bool time_before(UtcInstant time, UtcInstant instant, bool inclusive) {
  return inclusive ? time <= instant : time < instant;
}
inline bool time_before(uint32_t seconds, UtcInstant instant, bool inclusive) {
  const int64_t time = seconds;
  return time < instant.seconds || (time == instant.seconds && (inclusive || instant.nanos > 0));
}

// The first index whose time is after `instant` (when `inclusive`) or at or after it
// (otherwise), starting from the answer `hint` for an earlier query: forward by
// galloping, backward by binary search.
template <class Time>
size_t seek_from(std::span<const Time> times, size_t hint, UtcInstant instant, bool inclusive) {
  auto before = [&](const Time& time) { return time_before(time, instant, inclusive); };
  const size_t size = times.size();
  hint = std::min(hint, size);
  size_t low = 0;
  size_t high = hint;
  if (hint < size && before(times[hint])) {
    // Forward: galloping from the hint.
    low = hint;
    size_t step = 1;
    while (low + step < size && before(times[low + step])) {
      low += step;
      step *= 2;
    }
    high = std::min(size, low + step);
  } else if (hint == 0 || before(times[hint - 1])) {
    return hint;
  }
  return static_cast<size_t>(std::partition_point(times.begin() + static_cast<std::ptrdiff_t>(low),
                                                  times.begin() + static_cast<std::ptrdiff_t>(high), before) -
                             times.begin());
}

// As seek_from, answering inline when the answer is `hint` or the point after it: what
// instants a point or so apart ask.
template <class Time>
[[gnu::always_inline]] inline size_t seek(std::span<const Time> times, size_t hint, UtcInstant instant,
                                          bool inclusive) {
  const size_t size = times.size();
  if (hint < size) {
    if (time_before(times[hint], instant, inclusive)) {
      if (hint + 1 == size || !time_before(times[hint + 1], instant, inclusive)) return hint + 1;
    } else if (hint == 0 || time_before(times[hint - 1], instant, inclusive)) {
      return hint;
    }
  } else if (hint == size && (size == 0 || time_before(times[size - 1], instant, inclusive))) {
    return hint;
  }
  return seek_from(times, hint, instant, inclusive);
}

// How a function's window result may be carried from one instant to the next.
enum class Sliding : uint8_t { None, Min, Max, Sum, Mean };
Sliding sliding_kind(const SeriesFunction& function, bool sliding_sums);

// A running sum with its rounding errors added up aside (compensated summation), NaN
// values counted aside.
struct CompensatedSum {
  double sum = 0.0;
  double compensation = 0.0;
  size_t nans = 0;

  // Adds x, or counts a NaN in (`count` +1) or out (-1).
  void add(double x, int count) {
    if (x != x) {
      nans += static_cast<size_t>(count);
      return;
    }
    // The rounding error of sum + x, exactly, by Knuth's two-sum: the error Neumaier's
    // ordered step finds, without comparing magnitudes (a branch the data decides).
    const double total = sum + x;
    const double x_part = total - sum;
    compensation += (sum - (total - x_part)) + (x - x_part);
    sum = total;
  }
};

class SlidingWindow {
 public:
  // The result over the points [begin, end) of `values`, for a kind other than None. A
  // window that moves back is rebuilt from its points; one that moves forward drops and
  // adds only the points that leave and enter it.
  double slide(std::span<const double> values, size_t begin, size_t end, Sliding kind) {
    // The common step of a sum or mean inline: a point or so in, a point or so out.
    if ((kind == Sliding::Sum || kind == Sliding::Mean) && begin >= begin_ && end >= end_ && begin < rebuilt_until_ &&
        begin <= end_) {
      for (size_t i = begin_; i < begin; ++i) sum_.add(-values[i], -1);
      for (size_t i = end_; i < end; ++i) sum_.add(values[i], 1);
      begin_ = begin;
      end_ = end;
      return sum_result(kind);
    }
    return slide_from(values, begin, end, kind);
  }
  // out[j] = slide(values, windows[j].begin, windows[j].end, kind) for every j in
  // turn, skipping the j where skip[j] is set; with the running state in registers.
  void slide_all(std::span<const double> values, std::span<const IndexWindow> windows, std::span<const uint8_t> skip,
                 std::span<double> out, Sliding kind);
  // Forgets the points held, as before the first slide.
  void reset(size_t at);

  size_t begin() const { return begin_; }
  size_t end() const { return end_; }

 private:
  double slide_from(std::span<const double> values, size_t begin, size_t end, Sliding kind);
  // Sets the sum to that of `values`, from nothing.
  void rebuild_sum(std::span<const double> values);
  double sum_result(Sliding kind) const { return sum_result(sum_, end_ - begin_, kind); }
  static double sum_result(const CompensatedSum& sum, size_t size, Sliding kind) {
    if (kind == Sliding::Sum) {
      if (size == 0) return -0.0;
      return sum.nans > 0 ? std::numeric_limits<double>::quiet_NaN() : sum.sum + sum.compensation;
    }
    if (size == 0 || sum.nans > 0) return std::numeric_limits<double>::quiet_NaN();
    return (sum.sum + sum.compensation) / static_cast<double>(size);
  }

  size_t begin_ = 0;  // the points [begin, end) were in the previous window
  size_t end_ = 0;
  std::deque<size_t> extremes_;  // min/max: indices of candidate extremes, in index order
  CompensatedSum sum_;           // sum/mean: of the numbers inside the window
  size_t rebuilt_until_ = 0;     // the end of the window when the sum was last rebuilt
};

}  // namespace vorelm
