/*
 * Checks AsOfDataSource, which answers questions about one recorded field as seen at a moving
 * instant, against results computed directly from the recording. OneEntry hands the source the
 * same entry for instant and series lookups. Recording builds a fixed pseudo-random series. Every
 * test calls move_to before each query, because the cut it sets decides which points count. The
 * tests compare window reductions with the function's kernel, compare the daily series with a
 * resample of the truncated recording, and check the error and failed_before_data flag for an
 * empty cut.
 */
#include "eval/as_of_data_source.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "eval/metric_functions.h"
#include "eval/scalar_functions.h"

namespace vorelm {
namespace {

// One recorded field "x", read as a series.
class OneEntry final : public ReplayEntries {
 public:
  // The entry is only borrowed, so the Recording or entry that owns it must outlive this object.
  explicit OneEntry(const RecordedEntry* entry) { entry_.recorded = entry; }
  // The FieldRef is ignored: every field name resolves to the one recorded entry.
  const ReplayEntry& instant_entry(const FieldRef&) override { return entry_; }
  const ReplayEntry& series_entry(const FieldRef&) override { return entry_; }
  // The source passes this message through unchanged, which the last test checks.
  Error no_point_error(const FieldRef&) override { return Error("no point"); }

 private:
  ReplayEntry entry_;
};

// Points about every 10 minutes with small values of both signs that repeat, so that
// extremes tie.
struct Recording {
  std::vector<uint32_t> times;
  std::vector<int64_t> values;
  std::unique_ptr<RecordedViewEntry> entry;

  // The fixed seed makes the series the same on every run.
  explicit Recording(unsigned seed) {
    std::mt19937 random(seed);
    for (uint32_t i = 0; i < 600; ++i) {
      // The step of 600 is larger than the jitter, which is under 300, so times strictly increase;
      // point 2, for example, falls in 2200..2499, and all 600 points lie between 1000 and about
      // 360,700.
      times.push_back(1000 + 600 * i + random() % 300);
      // Only nine values, from -4 to 4, appear, so many windows hold repeated minima and maxima.
      values.push_back(static_cast<int64_t>(random() % 9) - 4);
    }
    entry = *RecordedViewEntry::make(RecordedSeriesView{times, values, 1});
  }
};

const FieldRef kField{0, "x"};

// Bitwise comparison tells -0.0 from 0.0, while any two NaNs count as equal.
bool same_double(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Windows of each width, slid forward, jumped back and emptied, against the kernel on
// the cut: min and max by their queues must give the very same double, mapped or not.
TEST(AsOfDataSource, SlidingWindowsEqualTheKernelOnTheCut) {
  const Recording recording(7);
  OneEntry entries(recording.entry.get());
  AsOfDataSource source(entries, false);
  const TimeSeries& points = recording.entry->points();
  const ScalarFunction absolute = find_scalar_function("abs", 1)->function;
  for (const char* name : {"min", "max", "sum", "mean", "return"}) {
    const SeriesFunction function = *lookup_series_function(name);
    for (ScalarFunction mapping : {ScalarFunction{nullptr}, absolute}) {
      for (int64_t width : {0, 900, 3600, 86'400}) {
        // A fresh site for each combination is reused across the instants below, so per-site state
        // must survive jumps backward.
        int site = 0;  // one aggregation node per (function, mapping, width)
        // Time goes forward, jumps back to 60,000, repeats that instant, and ends past the last
        // point near 360,700.
        for (int64_t now : {2000, 5000, 90'000, 400'000, 60'000, 60'000, 200'000, 370'000, 999'999}) {
          const UtcInstant instant{now, 0};
          source.move_to(instant);
          // Width 0 gives the window [now, now], which is empty unless a point falls exactly on
          // now.
          const SeriesWindow window{UtcInstant{now - width, 0}, instant};
          const Result<double> got = source.reduce_window(kField, mapping, window, function, &site);
          ASSERT_TRUE(got.has_value());
          std::vector<double> want;
          for (size_t i = 0; i < points.size(); ++i) {
            const UtcInstant t = points.times()[i];
            // At now 2000 with width 900, the window [1100, 2000] holds point 1 (1600..1899) and
            // holds point 0 only if its time is at least 1100.
            if (t >= window.begin && t <= window.end && t <= instant)
              want.push_back(mapping ? map_value(points.values()[i], mapping) : points.values()[i]);
          }
          // The kernel sees the same in-window values, mapped through abs where a mapping is
          // given, so both paths must agree bit for bit.
          EXPECT_TRUE(same_double(*got, function.values_kernel(want)))
              << name << " mapped " << (mapping != nullptr) << " width " << width << " at " << now;
        }
      }
    }
  }
}

// The resampled cut is the whole resampled series up to the cut's last point.
TEST(AsOfDataSource, DailySeriesOfACutIsTheResampledCut) {
  std::vector<uint32_t> times;
  std::vector<int64_t> values;
  for (uint32_t i = 0; i < 40; ++i) {
    // Points are about 37,000 seconds apart, fewer than three per day, and the i % 3 term varies
    // the spacing.
    times.push_back(1000 + 37'000 * i + (i % 3) * 500);
    values.push_back(1000 + static_cast<int64_t>((i * 7919) % 113));
  }
  auto entry = *RecordedViewEntry::make(RecordedSeriesView{times, values, 2});
  OneEntry entries(entry.get());
  AsOfDataSource source(entries, false);
  // Counts run 1, 4, 7, ..., 40, so the last point is included.
  for (size_t count = 1; count <= times.size(); count += 3) {
    // The cut lies 10 seconds after point count-1, and the next point is at least 36,000 seconds
    // later, so exactly count points are visible.
    source.move_to(UtcInstant{times[count - 1] + 10, 0});
    const SeriesView got = *source.daily_series(kField, nullptr);
    const TimeSeries cut = *recorded_to_series(RecordedSeriesView{std::span(times).first(count),
                                                                 std::span(values).first(count), 2});
    // The expectation resamples the truncated series with a one-day step.
    const TimeSeries want = *resample(cut.view(), SignedDuration{86'400, 0});
    ASSERT_EQ(got.size(), want.size()) << count;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got.times[i], want.times()[i]);
      EXPECT_TRUE(same_double(got.values[i], want.values()[i]));
    }
  }
}

TEST(AsOfDataSource, ACutWithoutPointsFailsAndSaysSo) {
  const Recording recording(3);
  OneEntry entries(recording.entry.get());
  AsOfDataSource source(entries, false);
  // The first point is at 1000 or later, so a cut at 999 holds no points.
  source.move_to(UtcInstant{999, 0});
  EXPECT_EQ(source.instant_value(kField).error().message(), "no point");
  EXPECT_TRUE(source.failed_before_data());
  // Point 0 lies before 2000, so this cut is no longer empty and the flag clears.
  source.move_to(UtcInstant{2000, 0});
  EXPECT_FALSE(source.failed_before_data());
  EXPECT_TRUE(source.instant_value(kField).has_value());
}

}  // namespace
}  // namespace vorelm
