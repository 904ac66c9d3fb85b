// The data source of a replay: the caller's entries, decoded once for the whole call,
// read at each instant as of that instant.
//
// As of an instant, a recorded entry has only its points at or before it: an instant
// read finds the last of those, a series read those points and no later one. A plain
// value (an integer, a decimal text) is the same at every instant. So element i of a
// replay equals an evaluation at instant i over the entries cut to that instant, while
// each entry is looked up, checked and converted once, not once per instant.
//
// Work carried from one instant to the next never changes a result: the points of a
// window are found from the previous window's, mapped and resampled series are made
// once (mapping is value by value, and resampling a cut series gives the grid points of
// the whole resampled series up to the cut), and min and max slide by monotonic queues.
// Only on request (`sliding_sums`) do sums and means slide as compensated running sums,
// whose results may differ from the ordered sum in the last bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "eval/evaluation_context.h"
#include "eval/recorded_series.h"
#include "eval/sliding_window.h"
#include "number/number.h"
#include "support/error.h"
#include "support/time.h"

namespace vorelm {

// A recorded entry as a replay reads it, decoded and validated once per call.
class RecordedEntry {
 public:
  virtual ~RecordedEntry() = default;
  // Every point: instants strictly increasing, values as series reads see them.
  virtual const TimeSeries& points() const = 0;
  // The exact value of point `i`, as an instant read finds it when `i` is the last
  // point of the cut.
  virtual Result<Number> exact_value(size_t i) const = 0;
  // What a series read of the first `count` points fails with, if anything: an entry
  // may hold points that only a series read rejects.
  virtual Result<void> check_series_cut(size_t count) const { return {}; }
  // The largest count whose series read check_series_cut lets through (it passes every
  // smaller count too).
  virtual size_t series_cut_limit() const { return SIZE_MAX; }
  // The points as recorded (whole seconds, scaled integers), where the entry holds them
  // so: searching their times spares building the instants, which such an entry does
  // only when points() is first asked for, and exact_value(i) is the value of point i
  // at the view's decimals.
  virtual std::optional<RecordedSeriesView> recorded_view() const { return std::nullopt; }
  // The values of points(), without the instants.
  virtual std::span<const double> values() const { return points().values(); }
};

// The number of points of `entry` at or before `instant`, searched from `hint`.
size_t count_at_or_before(const RecordedEntry& entry, size_t hint, UtcInstant instant);

// A recorded series view (a Series, an int64 tuple read in place) as a replay reads it:
// its doubles decoded once. The view's memory must outlive the entry.
class RecordedViewEntry final : public RecordedEntry {
 public:
  static Result<std::unique_ptr<RecordedViewEntry>> make(const RecordedSeriesView& view);
  const TimeSeries& points() const override;
  Result<Number> exact_value(size_t i) const override;
  std::optional<RecordedSeriesView> recorded_view() const override { return view_; }
  std::span<const double> values() const override { return values_; }

 private:
  RecordedViewEntry(const RecordedSeriesView& view, std::vector<double> values)
      : view_(view), values_(std::move(values)) {}
  RecordedSeriesView view_;
  std::vector<double> values_;
  mutable std::optional<TimeSeries> points_;  // built on the first call of points()
};

// What reads of one field find for a whole replay: an error that every read gives, a
// plain value, or a recorded entry to cut at each instant.
struct ReplayEntry {
  std::optional<Error> error;
  std::optional<Number> plain;
  const RecordedEntry* recorded = nullptr;
};

// The caller's entries, each decoded on its first read of each kind (instant or
// series); later reads get the same answer. Decoding lazily keeps the errors of eval:
// an entry that the tree never reads at some instant is not looked at for it.
class ReplayEntries {
 public:
  virtual ~ReplayEntries() = default;
  virtual const ReplayEntry& instant_entry(const FieldRef& field) = 0;
  virtual const ReplayEntry& series_entry(const FieldRef& field) = 0;
  // What a read of `field` fails with where its cut has no point.
  virtual Error no_point_error(const FieldRef& field) = 0;
};

class AsOfDataSource final : public EvaluationDataSource {
 public:
  AsOfDataSource(ReplayEntries& entries, bool sliding_sums) : entries_(entries), sliding_sums_(sliding_sums) {}

  // The instant that the following reads are as of.
  void move_to(UtcInstant instant);
  // Whether the latest read that failed found a field without a point yet.
  bool failed_before_data() const { return failed_before_data_; }

  // What reads of `field` find for the whole call (for evaluation over all instants at
  // once, which does its own cutting).
  const ReplayEntry& instant_entry(const FieldRef& field) { return entries_.instant_entry(field); }
  // The recorded entry behind a series read, or the error the read gives.
  Result<const RecordedEntry*> recorded_for_series(const FieldRef& field);
  // The entry's points, mapped through `mapping` when it is set; made once per call.
  Result<const TimeSeries*> mapped(const RecordedEntry& entry, ScalarFunction mapping);
  bool sliding_sums() const { return sliding_sums_; }

  Result<Number> instant_value(const FieldRef& field) override;
  Result<TimeSeries> series_value(const FieldRef& field, const std::optional<SeriesWindow>& window) override;
  Result<std::vector<double>> window_values(const FieldRef& field, const SeriesWindow& window) override;
  Result<TimeSeries> resampled_series(const FieldRef& field, SignedDuration period) override;
  Result<double> reduce_window(const FieldRef& field, ScalarFunction mapping, const SeriesWindow& window,
                               const SeriesFunction& function, const void* site) override;
  Result<SeriesView> daily_series(const FieldRef& field, ScalarFunction mapping) override;

 private:
  // A series made once per call from a recorded entry: mapped, or resampled to a day.
  using DerivedKey = std::pair<const RecordedEntry*, ScalarFunction>;
  struct DerivedKeyHash {
    size_t operator()(const DerivedKey& key) const noexcept {
      return std::hash<const void*>()(key.first) * 31 + std::hash<const void*>()(reinterpret_cast<const void*>(key.second));
    }
  };

  // Work carried by one aggregation node from one instant to the next.
  struct WindowState {
    const RecordedEntry* entry = nullptr;
    ScalarFunction mapping = nullptr;
    size_t begin = 0;  // the bounds of the previous window, where the next search starts
    size_t end = 0;
    bool started = false;
    SlidingWindow window;
  };

  // The number of points of `entry` at or before the current instant; fails with the
  // field's no-point error when there is none.
  Result<size_t> cut(const FieldRef& field, const RecordedEntry& entry);
  // As cut, for a series read.
  Result<size_t> series_cut(const FieldRef& field, const RecordedEntry& entry);

  ReplayEntries& entries_;
  bool sliding_sums_;
  UtcInstant instant_{};
  bool failed_before_data_ = false;
  // Per recorded entry (a call reads few): the cut at the latest instant it was read,
  // the start of the search at the next.
  struct Cut {
    const RecordedEntry* entry;
    size_t count;
    uint64_t instant;  // the move_to() count the cut was found at
  };
  std::vector<Cut> cuts_;
  uint64_t moves_ = 0;
  std::unordered_map<DerivedKey, TimeSeries, DerivedKeyHash> mapped_;
  std::unordered_map<DerivedKey, TimeSeries, DerivedKeyHash> daily_;
  std::unordered_map<const void*, WindowState> windows_;
};

}  // namespace vorelm
