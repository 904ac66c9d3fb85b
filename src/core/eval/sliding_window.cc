#include "eval/sliding_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorelm {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

Sliding sliding_kind(const SeriesFunction& function, bool sliding_sums) {
  if (function.daily) return Sliding::None;
  if (function.name == "min") return Sliding::Min;
  if (function.name == "max") return Sliding::Max;
  if (sliding_sums && function.name == "sum") return Sliding::Sum;
  if (sliding_sums && function.name == "mean") return Sliding::Mean;
  return Sliding::None;
}

// Four compensated sums of every fourth value, then combined: four chains of additions
// in flight instead of one, each as exact as the single running sum.
void SlidingWindow::rebuild_sum(std::span<const double> values) {
  constexpr size_t kLanes = 4;
  CompensatedSum lanes[kLanes];
  size_t i = 0;
  for (; i + kLanes <= values.size(); i += kLanes) {
    for (size_t k = 0; k < kLanes; ++k) lanes[k].add(values[i + k], 1);
  }
  for (; i < values.size(); ++i) lanes[0].add(values[i], 1);
  sum_ = CompensatedSum{};
  for (const CompensatedSum& lane : lanes) {
    sum_.add(lane.sum, 0);
    sum_.compensation += lane.compensation;
    sum_.nans += lane.nans;
  }
}

void SlidingWindow::slide_all(std::span<const double> values, std::span<const IndexWindow> windows,
                              std::span<const uint8_t> skip, std::span<double> out, Sliding kind) {
  if (kind != Sliding::Sum && kind != Sliding::Mean) {
    for (size_t j = 0; j < windows.size(); ++j)
      if (!skip[j]) out[j] = slide(values, windows[j].begin, windows[j].end, kind);
    return;
  }
  CompensatedSum sum = sum_;
  size_t held_begin = begin_;
  size_t held_end = end_;
  for (size_t j = 0; j < windows.size(); ++j) {
    if (skip[j]) continue;
    const size_t begin = windows[j].begin;
    const size_t end = windows[j].end;
    if (begin == held_begin + 1 && end == held_end + 1 && begin < rebuilt_until_ && begin <= held_end) {
      // One point out, one in: the step of an instant per point.
      sum.add(-values[held_begin], -1);
      sum.add(values[held_end], 1);
      held_begin = begin;
      held_end = end;
      out[j] = sum_result(sum, end - begin, kind);
    } else if (begin >= held_begin && end >= held_end && begin < rebuilt_until_ && begin <= held_end) {
      for (size_t i = held_begin; i < begin; ++i) sum.add(-values[i], -1);
      for (size_t i = held_end; i < end; ++i) sum.add(values[i], 1);
      held_begin = begin;
      held_end = end;
      out[j] = sum_result(sum, end - begin, kind);
    } else {
      sum_ = sum;
      begin_ = held_begin;
      end_ = held_end;
      out[j] = slide_from(values, begin, end, kind);
      sum = sum_;
      held_begin = begin_;
      held_end = end_;
    }
  }
  sum_ = sum;
  begin_ = held_begin;
  end_ = held_end;
}

void SlidingWindow::reset(size_t at) { *this = SlidingWindow(); begin_ = end_ = at; }

double SlidingWindow::slide_from(std::span<const double> values, size_t begin, size_t end, Sliding kind) {
  // A compensated sum is rebuilt once every point it held has left, so that rounding
  // cannot gather over a whole run.
  const bool rebuild = begin < begin_ || end < end_ ||
                       ((kind == Sliding::Sum || kind == Sliding::Mean) && begin >= rebuilt_until_);
  if (rebuild) {
    extremes_.clear();
    sum_ = CompensatedSum{};
    begin_ = end_ = begin;
    rebuilt_until_ = end;
    if (kind == Sliding::Sum || kind == Sliding::Mean) {
      rebuild_sum(values.subspan(begin, end - begin));
      end_ = end;
      return sum_result(kind);
    }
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
  for (size_t i = begin_; i < std::min(begin, end_); ++i) sum_.add(-values[i], -1);
  for (size_t i = std::max(end_, begin); i < end; ++i) sum_.add(values[i], 1);
  begin_ = begin;
  end_ = end;
  return sum_result(kind);
}

}  // namespace vorelm
