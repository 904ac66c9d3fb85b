/*
 * Tests the time series operations: validation in make_series and the order of its errors,
 * resample onto a grid anchored at the first point, slice_view and slice_series over inclusive
 * windows, and release_times. The parameterised suites name each case by its label. Resampled
 * values interpolate linearly between neighbouring input points using whole seconds. A long
 * pseudo-random series checks the resampler's neighbour search against a plain linear scan. Slices
 * are checked both as views into the source and as copies with the same sampling.
 */
#include "eval/time_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "case_names.h"

namespace vorelm {
namespace {

constexpr int64_t kDay = 86'400;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Short constructors for instants and signed durations, from seconds and nanoseconds.
UtcInstant at(int64_t seconds, uint32_t nanos = 0) { return UtcInstant{seconds, nanos}; }
SignedDuration secs(int64_t s, int32_t nanos = 0) { return SignedDuration{s, nanos}; }

// One make_series input, expecting either this exact full error text or, when the message is
// empty, success.
struct ValidationCase {
  std::string label;
  std::optional<SignedDuration> sampling;
  std::vector<UtcInstant> times;
  std::vector<double> values;
  std::string message;  // empty: the series is valid
};

class SeriesValidation : public testing::TestWithParam<ValidationCase> {};

// On success the declared sampling comes back unchanged, even for a single point whose gap cannot
// be computed.
TEST_P(SeriesValidation, ChecksInvariantsInOrder) {
  const ValidationCase& c = GetParam();
  auto series = make_series(c.times, c.values, c.sampling);
  if (c.message.empty()) {
    ASSERT_TRUE(series.has_value()) << series.error().full_text();
    EXPECT_EQ(series->size(), c.values.size());
    EXPECT_EQ(series->sampling(), c.sampling);
  } else {
    ASSERT_FALSE(series.has_value());
    EXPECT_EQ(series.error().full_text(), c.message);
  }
}

// Repeated instants fail the order check, so timestamps must strictly increase. A declared
// sampling must equal the common gap of the times, and that computed gap is None when the gaps
// differ, as with 1 s then 2 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeriesValidation,
    testing::Values(
        ValidationCase{"empty_without_sampling", std::nullopt, {}, {}, ""},
        ValidationCase{"irregular_without_sampling", std::nullopt, {at(0), at(5), at(7)}, {1, 2, kNaN}, ""},
        // One point has no computed sampling, so any positive declaration passes.
        ValidationCase{"single_point_any_sampling", secs(3), {at(100)}, {1}, ""},
        ValidationCase{"regular_with_sampling", secs(kDay), {at(0), at(kDay), at(2 * kDay)}, {1, 2, 3}, ""},
        ValidationCase{"nanosecond_gaps", secs(0, 500), {at(0, 0), at(0, 500), at(0, 1000)}, {1, 2, 3}, ""},
        // The sampling check comes before the length check.
        ValidationCase{"zero_sampling", secs(0), {at(0)}, {}, "Invalid negative sampling"},
        ValidationCase{"negative_sampling", secs(-1), {}, {}, "Invalid negative sampling"},
        ValidationCase{"negative_nanos_sampling", secs(0, -1), {}, {}, "Invalid negative sampling"},
        // The length check comes before the order check.
        ValidationCase{"length_mismatch", std::nullopt, {at(5), at(1)}, {1, 2, 3},
                       "Length integrity failed, values: 3, timestamps: 2"},
        ValidationCase{"repeated_instant", std::nullopt, {at(1), at(1)}, {1, 2},
                       "Timestamps should be in increasing order"},
        ValidationCase{"decreasing_by_a_nanosecond", std::nullopt, {at(1, 1), at(1, 0)}, {1, 2},
                       "Timestamps should be in increasing order"},
        // The order check comes before the sampling-gap check.
        ValidationCase{"unordered_with_sampling", secs(1), {at(2), at(1)}, {1, 2},
                       "Timestamps should be in increasing order"},
        ValidationCase{"regular_but_other_gap", secs(kDay), {at(0), at(2 * kDay), at(4 * kDay)}, {1, 2, 3},
                       "Cheating sampling in timeseries; described as Some(SignedDuration { seconds: 86400, "
                       "nanos: 0 }) but computed as Some(SignedDuration { seconds: 172800, nanos: 0 })"},
        ValidationCase{"irregular_gaps", secs(1), {at(0), at(1), at(3)}, {1, 2, 3},
                       "Cheating sampling in timeseries; described as Some(SignedDuration { seconds: 1, "
                       "nanos: 0 }) but computed as None"},
        ValidationCase{"sub_second_gap", secs(1), {at(0), at(0, 999'999'999)}, {1, 2},
                       "Cheating sampling in timeseries; described as Some(SignedDuration { seconds: 1, "
                       "nanos: 0 }) but computed as Some(SignedDuration { seconds: 0, nanos: 999999999 })"}),
    [](const auto& info) { return info.param.label; });

// Copy a series' times or values out so they can be compared with plain vectors.
std::vector<UtcInstant> times_of(const TimeSeries& s) { return {s.times().begin(), s.times().end()}; }
std::vector<double> values_of(const TimeSeries& s) { return {s.values().begin(), s.values().end()}; }

// Builds a series that is expected to be valid. An invalid input records its error as a failure
// and yields an empty series.
TimeSeries series(std::vector<UtcInstant> times, std::vector<double> values,
                  std::optional<SignedDuration> sampling = std::nullopt) {
  auto s = make_series(std::move(times), std::move(values), sampling);
  if (!s) ADD_FAILURE() << s.error().full_text();
  return s ? *std::move(s) : TimeSeries{};
}

struct ResampleCase {
  std::string label;
  std::vector<UtcInstant> times;
  std::vector<double> values;
  SignedDuration period;
  std::vector<UtcInstant> expected_times;
  std::vector<double> expected_values;  // compared exactly; NaN matches NaN
};

class Resampling : public testing::TestWithParam<ResampleCase> {};

// Each output must declare the period as its sampling. Values are compared exactly, except that
// NaN is checked with isnan because NaN never equals itself.
TEST_P(Resampling, BuildsAnchoredGrid) {
  const ResampleCase& c = GetParam();
  auto out = resample(series(c.times, c.values).view(), c.period);
  ASSERT_TRUE(out.has_value()) << out.error().full_text();
  EXPECT_EQ(out->sampling(), std::optional<SignedDuration>(c.period));
  EXPECT_EQ(times_of(*out), c.expected_times);
  const auto values = values_of(*out);
  ASSERT_EQ(values.size(), c.expected_values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if (std::isnan(c.expected_values[i]))
      EXPECT_TRUE(std::isnan(values[i])) << "point " << i;
    else
      EXPECT_EQ(values[i], c.expected_values[i]) << "point " << i;
  }
}

constexpr int64_t kT0 = 1'700'000'123;  // not at midnight: the grid follows the first point

// In day0_to_day2_noon the last point is 2.5 days in. At one day the value is 0 + 5 * 86400 /
// 216000 = 2, and at two days it is 4. In sub_second_neighbours every truncated gap is 0, so 0.5 s
// takes 4 from 0 s, and 1 s and 1.5 s take 8 from 0.8 s. In before_epoch the middle value is -4 +
// 8 * 86400 / 172800 = 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Resampling,
    testing::Values(
        // Day 2 at noon is not on the grid and is not kept; the others interpolate by seconds.
        ResampleCase{"day0_to_day2_noon", {at(0), at(2 * kDay + kDay / 2)}, {0, 5}, secs(kDay),
                     {at(0), at(kDay), at(2 * kDay)}, {0, 2, 4}},
        ResampleCase{"anchored_at_first_point", {at(kT0), at(kT0 + kDay), at(kT0 + 3 * kDay)}, {10, 20, 40},
                     secs(kDay), {at(kT0), at(kT0 + kDay), at(kT0 + 2 * kDay), at(kT0 + 3 * kDay)},
                     {10, 20, 30, 40}},
        ResampleCase{"single_point", {at(kT0)}, {7}, secs(kDay), {at(kT0)}, {7}},
        // Inputs finer than the grid: exact hits take the input value, others are skipped.
        ResampleCase{"downsampling_exact_hits", {at(0), at(3600), at(kDay), at(kDay + 60), at(2 * kDay)},
                     {1, 99, 2, 98, 3}, secs(kDay), {at(0), at(kDay), at(2 * kDay)}, {1, 2, 3}},
        // Whole seconds: 1 s of the truncated 2 s gap, not 1 s of 2.5 s.
        ResampleCase{"truncates_to_whole_seconds", {at(0), at(2, 500'000'000)}, {0, 10}, secs(1),
                     {at(0), at(1), at(2)}, {0, 5, 10}},
        // Neighbours under a second apart: the earlier value, not 0/0.
        ResampleCase{"sub_second_neighbours", {at(0), at(0, 800'000'000), at(1, 600'000'000)}, {4, 8, 12},
                     secs(0, 500'000'000), {at(0), at(0, 500'000'000), at(1), at(1, 500'000'000)},
                     {4, 4, 8, 8}},
        ResampleCase{"nan_neighbour_spreads", {at(0), at(2 * kDay)}, {kNaN, 5}, secs(kDay),
                     {at(0), at(kDay), at(2 * kDay)}, {kNaN, kNaN, 5}},
        ResampleCase{"before_epoch", {at(-2 * kDay), at(0)}, {-4, 4}, secs(kDay),
                     {at(-2 * kDay), at(-kDay), at(0)}, {-4, 0, 4}}),
    [](const auto& info) { return info.param.label; });

// An empty input gives an empty output that still declares the period as its sampling.
TEST(Resampling, EmptySeriesDeclaresThePeriod) {
  auto out = resample(TimeSeries{}.view(), secs(kDay));
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->empty());
  EXPECT_EQ(out->sampling(), std::optional<SignedDuration>(secs(kDay)));
}

// A zero period is refused with the same negative-sampling message as a negative one.
TEST(Resampling, RefusesNonPositivePeriod) {
  for (SignedDuration period : {secs(0), secs(-kDay)}) {
    auto out = resample(series({at(0), at(kDay)}, {1, 2}).view(), period);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().full_text(), "Invalid negative sampling");
  }
}

// A SeriesView built directly skips make_series, so resample must check the order of its times
// itself.
TEST(Resampling, RefusesUnorderedView) {
  const std::vector<UtcInstant> times = {at(kDay), at(0)};
  const std::vector<double> values = {1, 2};
  auto out = resample(SeriesView{std::nullopt, times, values}, secs(kDay));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().full_text(), "Timestamps should be in increasing order");
}

// Resampling searches forward by galloping; on long irregular series, with gaps from a
// few seconds to several periods, it must pick the same neighbours as stepping through
// every point.
TEST(Resampling, GallopingFindsTheNeighboursSteppingWould) {
  std::vector<UtcInstant> times;
  std::vector<double> values;
  // A fixed seed, so every run tests the same series.
  uint64_t state = 88172645463325252ULL;
  int64_t t = 1'700'000'000;
  for (int i = 0; i < 20'000; ++i) {
    // One xorshift step, with shifts 13, 7 and 17.
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    // Every 500th gap is between 1 s and five days, and the others are 1 to 300 seconds. So grid
    // instants fall both between close points and inside long gaps, and every third point also
    // carries a quarter second.
    t += (i % 500 == 499) ? int64_t(state % (5 * kDay)) + 1 : int64_t(state % 300) + 1;
    times.push_back(at(t, i % 3 == 0 ? 250'000'000 : 0));
    values.push_back(static_cast<double>(state % 10'000) / 7.0);
  }
  const TimeSeries input = series(times, values);
  // The 1.5 s period checks a grid step that is not a whole number of seconds.
  for (SignedDuration period : {secs(kDay), secs(3'600), secs(7 * kDay), secs(1, 500'000'000)}) {
    auto out = resample(input.view(), period);
    ASSERT_TRUE(out.has_value()) << out.error().full_text();
    // i tracks the last input instant not after the grid instant, advancing one point at a time as
    // the grid moves forward.
    size_t i = 0;
    for (size_t k = 0; k < out->size(); ++k) {
      const UtcInstant u = out->times()[k];
      while (i + 1 < times.size() && times[i + 1] <= u) ++i;
      double want = values[i];
      // An exact hit takes the input value. Otherwise the reference interpolates with the
      // neighbour gaps truncated to whole seconds, and takes the earlier value when the truncated
      // gap is 0. The resampled values must match this bit for bit.
      if (!(times[i] == u) && i + 1 < times.size()) {
        const double s1 = static_cast<double>((u.total_nanos() - times[i].total_nanos()) / kNanosPerSecond);
        const double s2 = static_cast<double>((times[i + 1].total_nanos() - times[i].total_nanos()) / kNanosPerSecond);
        want = s2 == 0 ? values[i] : values[i] + (values[i + 1] - values[i]) * (s1 / s2);
      }
      ASSERT_EQ(out->values()[k], want) << "grid instant " << k << " of period " << period.seconds;
    }
  }
}

struct SliceCase {
  std::string label;
  UtcInstant begin, end;
  std::vector<double> expected;
};

class Slicing : public testing::TestWithParam<SliceCase> {};

// Each window includes both ends. The view must lie inside the source's storage with times and
// values of equal length, and the copy must hold the same values and sampling.
TEST_P(Slicing, KeepsInclusiveWindowWithoutCopy) {
  const SliceCase& c = GetParam();
  const TimeSeries s = series({at(10), at(20), at(30), at(40)}, {1, 2, 3, 4}, secs(10));
  auto view = slice_view(s.view(), c.begin, c.end);
  ASSERT_TRUE(view.has_value()) << view.error().full_text();
  EXPECT_EQ(std::vector<double>(view->values.begin(), view->values.end()), c.expected);
  EXPECT_EQ(view->sampling, s.sampling());
  if (!view->empty()) {
    // A window points into the series it was cut from.
    EXPECT_GE(view->values.data(), s.values().data());
    EXPECT_LE(view->values.data() + view->size(), s.values().data() + s.size());
    EXPECT_EQ(view->times.size(), view->values.size());
  }
  auto copy = slice_series(s, c.begin, c.end);
  ASSERT_TRUE(copy.has_value()) << copy.error().full_text();
  EXPECT_EQ(values_of(*copy), c.expected);
  EXPECT_EQ(copy->sampling(), s.sampling());
}

// A window whose begin is after its end gives an empty result, not an error. The window from
// at(20, 1) to just under 40 s keeps only the point at 30.
INSTANTIATE_TEST_SUITE_P(
    Cases, Slicing,
    testing::Values(SliceCase{"both_ends_on_points", at(20), at(30), {2, 3}},
                    SliceCase{"between_points", at(15), at(35), {2, 3}},
                    SliceCase{"just_past_points", at(20, 1), at(39, 999'999'999), {3}},
                    SliceCase{"single_instant", at(40), at(40), {4}},
                    SliceCase{"covers_all", at(-100), at(100), {1, 2, 3, 4}},
                    SliceCase{"before_all", at(0), at(9), {}},
                    SliceCase{"after_all", at(41), at(50), {}},
                    SliceCase{"begin_after_end", at(30), at(20), {}}),
    [](const auto& info) { return info.param.label; });

// slice_view checks the view's sampling, and a zero sampling is refused with the negative-sampling
// message.
TEST(Slicing, RefusesNonPositiveSampling) {
  const std::vector<UtcInstant> times = {at(0)};
  const std::vector<double> values = {1};
  auto view = slice_view(SeriesView{secs(0), times, values}, at(0), at(1));
  ASSERT_FALSE(view.has_value());
  EXPECT_EQ(view.error().full_text(), "Invalid negative sampling");
}

// release_times takes the times out of an rvalue series and leaves it empty. Those times then
// rebuild a series with new values and the old sampling.
TEST(TimeSeriesValue, ReleaseTimesRebuildsMappedSeries) {
  TimeSeries s = series({at(0), at(kDay)}, {1, 2}, secs(kDay));
  const auto sampling = s.sampling();
  auto rebuilt = make_series(std::move(s).release_times(), {10, 20}, sampling);
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_EQ(times_of(*rebuilt), (std::vector<UtcInstant>{at(0), at(kDay)}));
  EXPECT_EQ(values_of(*rebuilt), (std::vector<double>{10, 20}));
  EXPECT_TRUE(s.empty());
}

}  // namespace
}  // namespace vorelm
