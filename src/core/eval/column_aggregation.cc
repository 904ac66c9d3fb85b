#include "eval/column_aggregation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "eval/evaluator.h"
#include "eval/sliding_window.h"
#include "eval/window_sums.h"

namespace vorelm {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kUnit = 0x1p-53;  // the unit roundoff of double

// A window bound at each instant. The current time shifted by whole seconds is computed
// here; every other bound through the evaluator's resolution, once when it is the same
// at every instant.
class BoundColumn {
 public:
  BoundColumn(const BoundExpr& bound, const ColumnSetting& setting) : bound_(bound), setting_(setting) {
    if (std::holds_alternative<BoundExpr::CurrentTime>(bound.value)) {
      kind_ = Kind::Shifted;
    } else if (const auto* delayed = std::get_if<BoundExpr::DelayedCurrentTime>(&bound.value)) {
      static constexpr int64_t kMinutesPerUnit[] = {10'080, 1'440, 60, 1};
      const __int128 seconds =
          static_cast<__int128>(delayed->duration.count()) * kMinutesPerUnit[delayed->duration.value.index()] * 60;
      // A shift too large for the quick path still gets the evaluator's answer.
      if (seconds > -(__int128(1) << 62) && seconds < (__int128(1) << 62)) {
        kind_ = Kind::Shifted;
        shift_ = static_cast<int64_t>(seconds);
      }
    } else if (std::holds_alternative<BoundExpr::ExactTime>(bound.value) || setting.times.last_update_times.size() == 1) {
      // Neither reads the current time; a last update given once is that of every instant.
      kind_ = Kind::Constant;
      if (!setting.times.last_update_times.empty()) setting.context.last_update_time = setting.times.last_update_times[0];
      Result<UtcInstant> instant = resolve_bound(bound, setting.context);
      if (instant) constant_ = *instant;
    }
  }

  // Whether the bound is the current time itself.
  bool is_now() const { return kind_ == Kind::Shifted && shift_ == 0; }

  // Sets `out` to the bound at instant i (which is `instant`); false where its resolution
  // fails.
  bool at(size_t i, UtcInstant instant, UtcInstant& out) const {
    switch (kind_) {
      case Kind::Shifted: {
        out.nanos = instant.nanos;
        if (!__builtin_sub_overflow(instant.seconds, shift_, &out.seconds)) return true;
        break;
      }
      case Kind::Constant:
        if (constant_) out = *constant_;
        return constant_.has_value();
      case Kind::Other:
        break;
    }
    move_context(setting_, i);
    Result<UtcInstant> resolved = resolve_bound(bound_, setting_.context);
    if (resolved) out = *resolved;
    return resolved.has_value();
  }

 private:
  enum class Kind : uint8_t { Shifted, Constant, Other };
  const BoundExpr& bound_;
  ColumnSetting setting_;
  Kind kind_ = Kind::Other;
  int64_t shift_ = 0;
  std::optional<UtcInstant> constant_;
};

// A plain series function over a window of a recorded series (mapped or not), whose
// points' times and values are `times` and `values`.
template <class Time>
class AggregationColumn final : public NumberColumn, public BoundedSums {
 public:
  AggregationColumn(const RecordedEntry& entry, std::span<const Time> times, std::span<const double> values,
                    const SeriesFunction& function, const Window& window, const ColumnSetting& setting)
      : entry_(entry),
        times_(times),
        values_(values),
        function_(function),
        begin_(window.begin, setting),
        end_(window.end, setting),
        setting_(setting),
        sliding_(sliding_kind(function, setting.source.sliding_sums())),
        sums_(sliding_ == Sliding::None && (function.name == "sum" || function.name == "mean")),
        mean_(function.name == "mean"),
        cut_limit_(entry.series_cut_limit()),
        end_now_(end_.is_now()),
        windows_(setting.capacity),
        doubles_(setting.capacity) {}

  BoundedSums* bounded_sums() override { return sums_ ? this : nullptr; }
  bool gives_doubles() const override { return true; }

  bool evaluate_doubles(const ColumnChunk& chunk, std::span<double> out) override {
    find_windows(chunk, out);
    const std::span<const double> values = values_;
    if (sliding_ != Sliding::None) {
      window_.slide_all(values, std::span<const IndexWindow>(windows_).first(chunk.size), chunk.flagged,
                        out.first(chunk.size), sliding_);
    }
    if (sums_) {
      ordered_window_sums(values, std::span<const IndexWindow>(windows_).first(chunk.size), out.first(chunk.size));
      if (mean_) {
        for (size_t j = 0; j < chunk.size; ++j) {
          const size_t size = windows_[j].end - windows_[j].begin;
          out[j] = size == 0 ? kNaN : out[j] / static_cast<double>(size);
        }
      }
    }
    return true;
  }

  void evaluate(const ColumnChunk& chunk, std::span<Number> out) override {
    evaluate_doubles(chunk, doubles_);
    for (size_t j = 0; j < chunk.size; ++j) out[j] = Number::from_double(doubles_[j]);
  }

  // The window's sum from prefix sums, and what bounds both that estimate's error and
  // the error of the sum added in index order: each is off the true sum by at most the
  // number of roundings times the unit roundoff times the sum of the magnitudes added
  // (the classic bound for recursive summation), taken with a margin of two.
  void bounds(const ColumnChunk& chunk, std::span<double> centre, std::span<double> radius) override {
    find_windows(chunk, doubles_);
    if (prefix_.empty()) {
      // The prefixes cost a pass over the whole series: worth it once a chunk's windows
      // hold more than an eighth of it, not for a few instants over a long recording.
      size_t points = 0;
      for (size_t j = 0; j < chunk.size; ++j) points += windows_[j].end - windows_[j].begin;
      if (points < values_.size() / 8) {
        std::fill(centre.begin(), centre.begin() + static_cast<std::ptrdiff_t>(chunk.size), kNaN);
        std::fill(radius.begin(), radius.begin() + static_cast<std::ptrdiff_t>(chunk.size),
                  std::numeric_limits<double>::infinity());
        return;
      }
      build_prefixes();
    }
    const double prefix_gamma = gamma(values_.size()) * 1.01;
    for (size_t j = 0; j < chunk.size; ++j) {
      centre[j] = kNaN;
      radius[j] = std::numeric_limits<double>::infinity();
      if (chunk.flagged[j]) continue;
      const size_t begin = windows_[j].begin;
      const size_t end = windows_[j].end;
      const size_t size = end - begin;
      if (prefix_nans_[end] != prefix_nans_[begin] || (size == 0 && mean_)) {
        radius[j] = 0;  // a NaN value in the window, or the mean of nothing: NaN
        continue;
      }
      if (size == 0) {
        centre[j] = radius[j] = 0;  // -0.0, whose Number is zero
        continue;
      }
      const double estimate = prefix_[end] - prefix_[begin];
      const double prefix_error = prefix_gamma * (prefix_abs_[end] + prefix_abs_[begin]) + 2 * kUnit * std::fabs(estimate);
      const double magnitudes = prefix_abs_[end] - prefix_abs_[begin];
      const double window_magnitudes = magnitudes + prefix_error + kUnit * magnitudes;
      double error = gamma(size) * 1.01 * window_magnitudes + prefix_error;
      double middle = estimate;
      if (mean_) {
        middle = estimate / static_cast<double>(size);
        error = error / static_cast<double>(size) * (1 + 4 * kUnit) + 4 * kUnit * std::fabs(middle);
      }
      // The Number keeps at most 28 decimals and 96 bits of the double, and is NaN from
      // 2^96 on.
      error += std::fabs(middle) * 0x1p-90 + 1e-27;
      if (!std::isfinite(middle) || !std::isfinite(error) || std::fabs(middle) + error >= 0x1p95) continue;
      centre[j] = middle;
      radius[j] = 2 * error;
    }
  }

  void exact_at(const ColumnChunk& chunk, std::span<const uint8_t> wanted, std::span<Number> out) override {
    std::vector<IndexWindow> windows;
    for (size_t j = 0; j < chunk.size; ++j)
      if (wanted[j]) windows.push_back(windows_[j]);
    std::vector<double> sums(windows.size());
    ordered_window_sums(values_, windows, sums);
    size_t k = 0;
    for (size_t j = 0; j < chunk.size; ++j) {
      if (!wanted[j]) continue;
      const size_t size = windows[k].end - windows[k].begin;
      double sum = sums[k++];
      if (mean_) sum = size == 0 ? kNaN : sum / static_cast<double>(size);
      out[j] = Number::from_double(sum);
    }
  }

 private:
  // k roundings of relative size u at most: k u / (1 - k u).
  static double gamma(size_t k) {
    const double ku = static_cast<double>(k) * kUnit;
    return ku < 0.01 ? ku / (1 - ku) : std::numeric_limits<double>::infinity();
  }

  // Sums of the values and of their magnitudes before each point, NaN values counted
  // aside: every window's estimate in two subtractions.
  void build_prefixes() {
    const size_t size = values_.size();
    prefix_.resize(size + 1);
    prefix_abs_.resize(size + 1);
    prefix_nans_.resize(size + 1);
    double sum = 0;
    double magnitudes = 0;
    size_t nans = 0;
    for (size_t i = 0; i < size; ++i) {
      prefix_[i] = sum;
      prefix_abs_[i] = magnitudes;
      prefix_nans_[i] = nans;
      const double x = values_[i];
      if (std::isnan(x)) {
        ++nans;
      } else {
        sum += x;
        magnitudes += std::fabs(x);
      }
    }
    prefix_[size] = sum;
    prefix_abs_[size] = magnitudes;
    prefix_nans_[size] = nans;
  }

  // Each instant's window into windows_, its flag where it has none; the result into
  // `out` for a function that neither slides nor sums.
  void find_windows(const ColumnChunk& chunk, std::span<double> out) {
    // The moving state in locals: the stores into the windows could otherwise alias it.
    const std::span<const Time> times = times_;
    const std::span<const double> values = values_;
    const std::span<const UtcInstant> instants = setting_.times.instants;
    IndexWindow* windows = windows_.data();
    size_t count = count_;
    size_t begin_hint = begin_hint_;
    size_t end_hint = end_hint_;
    for (size_t j = 0; j < chunk.size; ++j) {
      windows[j] = IndexWindow{};
      if (chunk.flagged[j]) continue;
      const size_t i = chunk.first + j;
      const UtcInstant instant = instants[i];
      count = seek(times, count, instant, true);
      UtcInstant begin_time;
      UtcInstant end_time;
      if (count == 0 || count > cut_limit_ || !begin_.at(i, instant, begin_time) ||
          (!end_now_ && !end_.at(i, instant, end_time))) {
        chunk.flagged[j] = 1;
        continue;
      }
      // The hints stay those of the whole series; the window is that of the cut. A window
      // that ends now ends with the cut.
      begin_hint = seek(times, begin_hint, begin_time, false);
      end_hint = end_now_ ? count : seek(times, end_hint, end_time, true);
      const size_t begin = std::min(begin_hint, count);
      const size_t end = std::max(begin, std::min(end_hint, count));
      windows[j] = IndexWindow{begin, end};
      if (!sums_ && sliding_ == Sliding::None) out[j] = function_.values_kernel(values.subspan(begin, end - begin));
    }
    count_ = count;
    begin_hint_ = begin_hint;
    end_hint_ = end_hint;
  }

  const RecordedEntry& entry_;
  std::span<const Time> times_;
  std::span<const double> values_;
  SeriesFunction function_;
  BoundColumn begin_;
  BoundColumn end_;
  ColumnSetting setting_;
  Sliding sliding_;
  bool sums_;  // ordered sums, side by side
  bool mean_;
  size_t count_ = 0;  // the cut at the latest instant
  size_t cut_limit_;  // the largest cut a series read takes
  bool end_now_;      // whether windows end at the current time
  size_t begin_hint_ = 0;
  size_t end_hint_ = 0;
  SlidingWindow window_;
  std::vector<IndexWindow> windows_;
  std::vector<double> doubles_;
  std::vector<double> prefix_;  // bounds(): see build_prefixes
  std::vector<double> prefix_abs_;
  std::vector<size_t> prefix_nans_;
};

}  // namespace

std::unique_ptr<NumberColumn> aggregation_column(const RecordedEntry& entry, std::span<const uint32_t> times,
                                                 std::span<const double> values, const SeriesFunction& function,
                                                 const Window& window, const ColumnSetting& setting) {
  return std::make_unique<AggregationColumn<uint32_t>>(entry, times, values, function, window, setting);
}

std::unique_ptr<NumberColumn> aggregation_column(const RecordedEntry& entry, std::span<const UtcInstant> times,
                                                 std::span<const double> values, const SeriesFunction& function,
                                                 const Window& window, const ColumnSetting& setting) {
  return std::make_unique<AggregationColumn<UtcInstant>>(entry, times, values, function, window, setting);
}

}  // namespace vorelm
