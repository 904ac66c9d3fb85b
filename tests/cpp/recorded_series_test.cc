/*
 * Tests the recorded-series helpers against a small series of integer values scaled by a decimal
 * count. It covers the window search of points_between and recorded_values_between, the as-of
 * prefix, the exact last value, and conversion and resampling into a TimeSeries. The window cases
 * check that points lying exactly on either bound are kept. A sweep over every series length up to
 * 70 compares the search with plain counting. Expected decoded values are the raw integers divided
 * by ten, because kSeries carries one decimal.
 */
#include "eval/recorded_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "case_names.h"

namespace vorelm {
namespace {

// Lets the cases write at(20) for whole seconds or at(20, 1) for one nanosecond past them.
UtcInstant at(int64_t seconds, uint32_t nanos = 0) { return UtcInstant{seconds, nanos}; }

// Points at 10, 20, 30, 40 holding 1.5, -2.5, 3.5, 4.5 at one decimal.
const std::vector<uint32_t> kTimes = {10, 20, 30, 40};
const std::vector<int64_t> kValues = {15, -25, 35, 45};
// With one decimal, the raw value 15 decodes to 1.5 and -25 decodes to -2.5; the times and values
// vectors must stay the same length.
const RecordedSeriesView kSeries{kTimes, kValues, 1};

// Empty and single-element inputs count as increasing, and the full span from 0 to UINT32_MAX is
// accepted; equal neighbours, or a drop at the tenth element, fail.
TEST(RecordedSeries, TimesStrictlyIncrease) {
  EXPECT_TRUE(times_strictly_increase(std::vector<uint32_t>{}));
  EXPECT_TRUE(times_strictly_increase(std::vector<uint32_t>{7}));
  EXPECT_TRUE(times_strictly_increase(std::vector<uint32_t>{0, 1, UINT32_MAX}));
  EXPECT_FALSE(times_strictly_increase(std::vector<uint32_t>{1, 1}));
  EXPECT_FALSE(times_strictly_increase(std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 3}));
}

struct WindowCase {
  std::string label;
  UtcInstant begin;
  UtcInstant end;
  size_t first;
  // first and last are indices into kSeries, so a case with first equal to last expects an empty
  // window.
  size_t last;  // one past
};

class RecordedWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(RecordedWindow, KeepsBothEnds) {
  const WindowCase& c = GetParam();
  const PointRange range = points_between(kSeries, c.begin, c.end);
  EXPECT_EQ(range.begin, c.first);
  EXPECT_EQ(range.end, c.last);
  std::vector<double> expected;
  // The expected values come from the same index range divided by ten, so the range check and the
  // value check cannot disagree about which points are in.
  for (size_t i = c.first; i < c.last; ++i) expected.push_back(static_cast<double>(kValues[i]) / 10);
  EXPECT_EQ(recorded_values_between(kSeries, c.begin, c.end), expected);
}

// Two cases are less obvious. In "reversed", begin 30 lies after end 20, and the result is an
// empty range placed at index 2, the first point not before begin. In "one_instant", 40 to 40
// keeps only index 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordedWindow,
    testing::Values(WindowCase{"exact_ends", at(20), at(30), 1, 3}, WindowCase{"everything", at(0), at(100), 0, 4},
                    // A bound a nanosecond past a point leaves that point out at the start and in at the end.
                    WindowCase{"nanos_past_points", at(20, 1), at(30, 1), 2, 3},
                    WindowCase{"before_first", at(0), at(9), 0, 0}, WindowCase{"after_last", at(41), at(50), 4, 4},
                    WindowCase{"reversed", at(30), at(20), 2, 2}, WindowCase{"one_instant", at(40), at(40), 3, 4}),
    [](const testing::TestParamInfo<WindowCase>& info) { return info.param.label; });

// The search gallops back from the end: every length and bound against counting.
TEST(RecordedSeries, WindowSearchAgreesWithCounting) {
  std::vector<uint32_t> times;
  std::vector<int64_t> values;
  // Point k sits at time 3k+1 (1, 4, 7, ...), so the bounds 0 to 3n+2 land both on points and
  // between them, past both ends.
  for (uint32_t n = 0; n <= 70; ++n) {
    const RecordedSeriesView series{times, values, 0};
    for (int64_t begin = 0; begin <= 3 * n + 2; ++begin) {
      // end starts at begin-1 to include a reversed window each time; the step of 5 is not a
      // multiple of 3, so ends fall on and off points.
      for (int64_t end = begin - 1; end <= 3 * n + 2; end += 5) {
        size_t first = 0, last = 0;
        for (uint32_t t : times) {
          // first counts the points strictly before begin and last counts those at or before end,
          // which is what a window that keeps both ends must return.
          first += t < begin;
          last += t <= end;
        }
        const PointRange range = points_between(series, at(begin), at(end));
        EXPECT_EQ(range.begin, first) << n << " " << begin << " " << end;
        // A reversed window must be empty and placed at the begin position, not at the end count.
        EXPECT_EQ(range.end, end < begin ? first : last) << n << " " << begin << " " << end;
      }
      // All times are at least 1, so the window from 0 to begin holds exactly the points at or
      // before begin, as recorded_as_of should.
      EXPECT_EQ(recorded_as_of(series, at(begin)).size(), points_between(series, at(0), at(begin)).size());
    }
    // The point is appended after the checks, so the pass with n = 0 tests the empty series.
    times.push_back(3 * n + 1);
    values.push_back(n);
  }
}

TEST(RecordedSeries, AsOfKeepsThePointsAtOrBeforeTheInstant) {
  EXPECT_EQ(recorded_as_of(kSeries, at(9)).size(), 0u);
  EXPECT_EQ(recorded_as_of(kSeries, at(20)).size(), 2u);
  // One nanosecond before 30 still excludes the point at 30, so only 10 and 20 remain.
  EXPECT_EQ(recorded_as_of(kSeries, at(29, 999'999'999)).size(), 2u);
  const RecordedSeriesView all = recorded_as_of(kSeries, at(1'000));
  EXPECT_EQ(all.size(), 4u);
  // The prefix keeps the series' decimal count, not only its points.
  EXPECT_EQ(all.decimals, 1u);
  EXPECT_EQ(recorded_as_of(kSeries, at(30)).values.back(), 35);
}

TEST(RecordedSeries, LastValueIsExactAtItsDecimals) {
  EXPECT_EQ(last_recorded_value(kSeries).to_string(), "4.5");
  const std::vector<int64_t> extreme = {INT64_MIN};
  const std::vector<uint32_t> one = {0};
  // INT64_MIN at 28 decimals must print every digit exactly; at 29 decimals the test expects NaN
  // rather than a rounded value.
  EXPECT_EQ(last_recorded_value(RecordedSeriesView{one, extreme, 28}).to_string(), "-0.0000000009223372036854775808");
  EXPECT_TRUE(last_recorded_value(RecordedSeriesView{one, extreme, 29}).is_nan());
}

TEST(RecordedSeries, DecodesAndResamplesLikeTheDecodedSeries) {
  const TimeSeries whole = recorded_to_series(kSeries).value();
  ASSERT_EQ(whole.size(), 4u);
  EXPECT_EQ(whole.times()[3], at(40));
  EXPECT_EQ(whole.values()[1], -2.5);
  // PointRange{1, 3} selects the points at 20 and 30, so the decoded part starts at 20.
  const TimeSeries middle = recorded_to_series(kSeries, PointRange{1, 3}).value();
  ASSERT_EQ(middle.size(), 2u);
  EXPECT_EQ(middle.times()[0], at(20));

  // Resampling the recorded series must give the same times and values, point by point, as
  // resampling its decoded form.
  const TimeSeries resampled = resample_recorded(kSeries, SignedDuration{15, 0}).value();
  const TimeSeries expected = resample(whole.view(), SignedDuration{15, 0}).value();
  ASSERT_EQ(resampled.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(resampled.times()[i], expected.times()[i]);
    EXPECT_EQ(resampled.values()[i], expected.values()[i]);
  }
  // A 29-decimal series decodes to NaN values, matching last_recorded_value above.
  EXPECT_TRUE(std::isnan(recorded_values_between(RecordedSeriesView{kTimes, kValues, 29}, at(0), at(10))[0]));
}

}  // namespace
}  // namespace vorelm
