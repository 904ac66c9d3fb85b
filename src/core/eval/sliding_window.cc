#include "eval/sliding_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorelm {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first index in [from, size) whose instant is after `instant` (strictly, or at or
// after it when `inclusive` is false), searched by galloping from `from`: replays move
// forward by a few points at a time.
size_t gallop(std::span<const UtcInstant> times, size_t from, UtcInstant instant, bool inclusive) {
  auto before = [&](size_t i) { return inclusive ? times[i] <= instant : times[i] < instant; };
  size_t low = from;
  size_t step = 1;
  while (low + step < times.size() && before(low + step)) {
    low += step;
    step *= 2;
  }
  const size_t high = std::min(times.size(), low + step);
  auto first = times.begin() + static_cast<std::ptrdiff_t>(low);
  auto last = times.begin() + static_cast<std::ptrdiff_t>(high);
  return static_cast<size_t>(
      (inclusive ? std::upper_bound(first, last, instant) : std::lower_bound(first, last, instant)) - times.begin());
}

// Neumaier's compensated addition of `x` into (sum, compensation).
void compensated_add(double& sum, double& compensation, double x) {
  const double total = sum + x;
  compensation += std::fabs(sum) >= std::fabs(x) ? (sum - total) + x : (x - total) + sum;
  sum = total;
}

}  // namespace

size_t seek(std::span<const UtcInstant> times, size_t hint, UtcInstant instant, bool inclusive) {
  hint = std::min(hint, times.size());
  auto before = [&](size_t i) { return inclusive ? times[i] <= instant : times[i] < instant; };
  if (hint < times.size() && before(hint)) return gallop(times, hint, instant, inclusive);
  if (hint > 0 && !before(hint - 1)) {
    auto end = times.begin() + static_cast<std::ptrdiff_t>(hint);
    return static_cast<size_t>(
        (inclusive ? std::upper_bound(times.begin(), end, instant) : std::lower_bound(times.begin(), end, instant)) -
        times.begin());
  }
  return hint;
}

Sliding sliding_kind(const SeriesFunction& function, bool sliding_sums) {
  if (function.daily) return Sliding::None;
  if (function.name == "min") return Sliding::Min;
  if (function.name == "max") return Sliding::Max;
  if (sliding_sums && function.name == "sum") return Sliding::Sum;
  if (sliding_sums && function.name == "mean") return Sliding::Mean;
  return Sliding::None;
}

void SlidingWindow::reset(size_t at) { *this = SlidingWindow(); begin_ = end_ = at; }

double SlidingWindow::slide(std::span<const double> values, size_t begin, size_t end, Sliding kind) {
  // A compensated sum is rebuilt once every point it held has left, so that rounding
  // cannot gather over a whole run.
  const bool rebuild = begin < begin_ || end < end_ ||
                       ((kind == Sliding::Sum || kind == Sliding::Mean) && begin >= rebuilt_until_);
  if (rebuild) {
    extremes_.clear();
    sum_ = compensation_ = 0.0;
    nans_ = 0;
    begin_ = end_ = begin;
    rebuilt_until_ = end;
  }
  if (kind == Sliding::Min || kind == Sliding::Max) {
    // Equal values stay queued, so the front is the earliest extreme: the one (of +0
    // and -0) that the kernel's scan in index order keeps.
    auto beaten = [&](double queued, double x) { return kind == Sliding::Min ? queued > x : queued < x; };
    for (size_t i = end_; i < end; ++i) {
      const double x = values[i];
      if (std::isnan(x)) continue;
      while (!extremes_.empty() && beaten(values[extremes_.back()], x)) extremes_.pop_back();
      extremes_.push_back(i);
    }
    while (!extremes_.empty() && extremes_.front() < begin) extremes_.pop_front();
    begin_ = begin;
    end_ = end;
    return extremes_.empty() ? kNaN : values[extremes_.front()];
  }
  for (size_t i = begin_; i < std::min(begin, end_); ++i) {
    if (std::isnan(values[i])) --nans_;
    else compensated_add(sum_, compensation_, -values[i]);
  }
  for (size_t i = std::max(end_, begin); i < end; ++i) {
    if (std::isnan(values[i])) ++nans_;
    else compensated_add(sum_, compensation_, values[i]);
  }
  begin_ = begin;
  end_ = end;
  const size_t size = end - begin;
  if (kind == Sliding::Sum) {
    if (size == 0) return -0.0;
    return nans_ > 0 ? kNaN : sum_ + compensation_;
  }
  if (size == 0 || nans_ > 0) return kNaN;
  return (sum_ + compensation_) / static_cast<double>(size);
}

}  // namespace vorelm
