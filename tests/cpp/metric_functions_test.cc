#include "eval/metric_functions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "case_names.h"
#include "number/decimal.h"

namespace vorelm {
namespace {

constexpr int64_t kDay = 86'400;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const SignedDuration kOneDay{kDay, 0};

TimeSeries daily(std::vector<double> values, int64_t first = 0, std::optional<SignedDuration> sampling = kOneDay) {
  std::vector<UtcInstant> times;
  for (size_t i = 0; i < values.size(); ++i) times.push_back(UtcInstant{first + static_cast<int64_t>(i) * kDay, 0});
  auto s = make_series(std::move(times), std::move(values), sampling);
  if (!s) ADD_FAILURE() << s.error().full_text();
  return s ? *std::move(s) : TimeSeries{};
}

Result<double> run_kernel(std::string_view name, const SeriesView& view) {
  auto f = lookup_series_function(name);
  if (!f) return Unexpected(f.error());
  return f->apply(view);
}

TEST(SeriesFunctionLookup, KnowsEveryNameWithItsDailyFlag) {
  const std::vector<std::pair<std::string, bool>> table = {
      {"min", false},        {"max", false},          {"sum", false},          {"mean", false},
      {"return", false},     {"last_value", false},   {"abs_return", false},   {"ewma", true},
      {"volatility", true},  {"sharpe_ratio", true},  {"calmar_ratio", true},  {"max_drawdown", true},
      {"sortino_ratio", true}};
  for (const auto& [name, is_daily] : table) {
    auto f = lookup_series_function(name);
    ASSERT_TRUE(f.has_value()) << name;
    EXPECT_EQ(f->name, name);
    EXPECT_EQ(f->daily, is_daily) << name;
    EXPECT_TRUE(is_daily ? f->daily_kernel != nullptr : f->values_kernel != nullptr) << name;
  }
}

TEST(SeriesFunctionLookup, RefusesOtherNames) {
  for (std::string name : {"Mean", "average", "", "min ", "ewma2"}) {
    auto f = lookup_series_function(name);
    ASSERT_FALSE(f.has_value()) << name;
    EXPECT_EQ(f.error().full_text(), "Undefined metric function '" + name + "'");
  }
}

struct KernelCase {
  std::string label;
  std::string function;
  std::vector<double> values;
  double expected;  // NaN expects NaN; zeros (with their sign) and infinities exactly
};

class Kernels : public testing::TestWithParam<KernelCase> {};

TEST_P(Kernels, ComputeOnSmallSeries) {
  const KernelCase& c = GetParam();
  const TimeSeries s = daily(c.values);
  auto result = run_kernel(c.function, s.view());
  ASSERT_TRUE(result.has_value()) << result.error().full_text();
  if (std::isnan(c.expected)) {
    EXPECT_TRUE(std::isnan(*result)) << *result;
  } else if (c.expected == 0 || std::isinf(c.expected)) {
    EXPECT_EQ(*result, c.expected);
    EXPECT_EQ(std::signbit(*result), std::signbit(c.expected));
  } else {
    // Annualising raises the product of the returns to a large power, which magnifies
    // its rounding; the hand formulas round differently.
    EXPECT_NEAR(*result, c.expected, 1e-12 * std::fabs(c.expected));
  }
}

const double kSqrt365 = std::sqrt(365.0);

INSTANTIATE_TEST_SUITE_P(
    Plain, Kernels,
    testing::Values(
        KernelCase{"min_skips_nan", "min", {3, kNaN, 1}, 1},
        KernelCase{"min_nan_first", "min", {kNaN, 3, 2}, 2},
        KernelCase{"min_all_nan", "min", {kNaN, kNaN}, kNaN},
        KernelCase{"min_empty", "min", {}, kNaN},
        KernelCase{"max_skips_nan", "max", {3, kNaN, 1}, 3},
        KernelCase{"max_negative", "max", {-3, -1, -2}, -1},
        KernelCase{"max_empty", "max", {}, kNaN},
        KernelCase{"sum_empty_is_negative_zero", "sum", {}, -0.0},
        KernelCase{"sum_of_positive_zero", "sum", {0.0}, 0.0},
        KernelCase{"sum_values", "sum", {1.5, 2, -0.5}, 3},
        KernelCase{"sum_with_nan", "sum", {1, kNaN, 2}, kNaN},
        KernelCase{"mean_values", "mean", {1, 2, 6}, 3},
        KernelCase{"mean_with_nan", "mean", {3, kNaN, 1}, kNaN},
        KernelCase{"mean_empty", "mean", {}, kNaN},
        KernelCase{"return_ratio", "return", {100, 120, 150}, 0.5},
        KernelCase{"return_loss", "return", {200, 50}, -0.75},
        KernelCase{"return_one_point", "return", {100}, kNaN},
        KernelCase{"last_value", "last_value", {1, 2, 7}, 7},
        KernelCase{"last_value_nan", "last_value", {1, kNaN}, kNaN},
        KernelCase{"last_value_empty", "last_value", {}, kNaN},
        KernelCase{"abs_return_is_a_difference", "abs_return", {100, 50}, 50},
        KernelCase{"abs_return_gain", "abs_return", {100, 90, 130}, 30},
        KernelCase{"abs_return_one_point", "abs_return", {5}, kNaN}),
    [](const auto& info) { return info.param.label; });

// Hand-checked daily cases. Returns of 100, 110, 99 are +0.1 and -0.1: mean 0, sample
// deviation sqrt(0.02) = 0.1414..., growth 0.99 over 2/365 years.
INSTANTIATE_TEST_SUITE_P(
    Daily, Kernels,
    testing::Values(
        KernelCase{"volatility_constant_returns", "volatility", {1, 2, 4, 8}, 0},
        KernelCase{"volatility_two_points", "volatility", {100, 110}, kNaN},
        KernelCase{"volatility_up_down", "volatility", {100, 110, 99}, std::sqrt(0.02) * kSqrt365},
        KernelCase{"sharpe_up_down", "sharpe_ratio", {100, 110, 99},
                   (std::pow(0.99, 365.0 / 2) - 1) / (std::sqrt(0.02) * kSqrt365)},
        KernelCase{"sharpe_two_points", "sharpe_ratio", {100, 110}, kNaN},
        KernelCase{"max_drawdown_dip", "max_drawdown", {100, 120, 90, 130}, -0.25},
        KernelCase{"max_drawdown_rising", "max_drawdown", {100, 120, 130}, 0},
        KernelCase{"max_drawdown_first_step_down", "max_drawdown", {100, 80, 90}, -0.2},
        KernelCase{"max_drawdown_skips_nan", "max_drawdown", {100, kNaN, 50, 200, 150}, -0.5},
        KernelCase{"max_drawdown_one_point", "max_drawdown", {100}, 0},
        KernelCase{"max_drawdown_empty", "max_drawdown", {}, kNaN},
        // Drawdown without the first point: 100 -> 110 -> 99 falls by 10 %; growth 0.99
        // over 3 days.
        KernelCase{"calmar_skips_first_point", "calmar_ratio", {50, 100, 110, 99},
                   (std::pow(99.0 / 50, 365.0 / 3) - 1) / 0.1},
        // A drawdown of zero gives an infinite quotient (the caller makes it NaN).
        KernelCase{"calmar_never_falls", "calmar_ratio", {100, 110, 120}, -std::numeric_limits<double>::infinity()},
        KernelCase{"calmar_one_point", "calmar_ratio", {100}, kNaN},
        // Negative returns -0.1 and -0.2 (the +0.5 is left out): mean -0.15, deviation sqrt(0.005).
        KernelCase{"sortino_two_negative", "sortino_ratio", {100, 90, 72, 108},
                   (std::pow(1.08, 365.0 / 3) - 1) / (std::sqrt(0.005) * kSqrt365)},
        KernelCase{"sortino_one_negative", "sortino_ratio", {100, 90, 120, 130}, kNaN},
        KernelCase{"sortino_zero_return_not_negative", "sortino_ratio", {100, 100, 90, 90}, kNaN}),
    [](const auto& info) { return info.param.label; });

// min and max compare in several lanes; whatever the length and wherever NaN, zeros of
// both signs and infinities fall, they must give what one fold in index order gives:
// NaN skipped, and of equal values the earlier.
TEST(PlainKernels, MinAndMaxAgreeWithOneOrderedFold) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double pool[] = {kNaN, -0.0, 0.0, 1.0, -1.0, 2.5, kInf, -kInf};
  uint64_t state = 0x2545F4914F6CDD1DULL;
  for (int round = 0; round < 5000; ++round) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    std::vector<double> values(state % 13);
    for (double& v : values) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      v = pool[state % 8];
    }
    for (const auto& [name, better] : {std::pair<std::string, bool (*)(double, double)>{"min", [](double a, double b) { return a < b; }},
                                       std::pair<std::string, bool (*)(double, double)>{"max", [](double a, double b) { return a > b; }}}) {
      double want = kNaN;
      for (double v : values)
        if (!std::isnan(v) && (std::isnan(want) || better(v, want))) want = v;
      auto got = run_kernel(name, SeriesView{std::nullopt, {}, values});
      ASSERT_TRUE(got.has_value());
      ASSERT_EQ(std::bit_cast<uint64_t>(*got), std::bit_cast<uint64_t>(want)) << name << " of " << testing::PrintToString(values);
    }
  }
}

// The scaled kernels convert recorded values as they go; whatever the length (block
// boundaries included), magnitude and decimals, each gives bit for bit what the values
// kernel gives on the whole window converted first.
TEST(PlainKernels, ScaledKernelsMatchTheKernelOnConvertedValues) {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 70; ++n) lengths.push_back(n);
  for (size_t n : {511, 512, 513, 1024, 1500}) lengths.push_back(n);
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  for (const char* name : {"min", "max", "sum", "mean", "return", "last_value", "abs_return"}) {
    const SeriesFunction f = *lookup_series_function(name);
    ASSERT_NE(f.scaled_kernel, nullptr) << name;
    for (size_t n : lengths) {
      for (int round = 0; round < 4; ++round) {
        // Small magnitudes take the one-division conversion, large ones the full steps;
        // round 3 mixes both in one window, with zeros and the extremes of int64.
        std::vector<int64_t> values(n);
        for (int64_t& v : values) {
          const uint64_t r = next();
          if (round == 0) v = static_cast<int64_t>(r % 2'000'001) - 1'000'000;
          if (round == 1) v = static_cast<int64_t>(r);
          if (round == 2) v = static_cast<int64_t>(r % 5);
          if (round == 3) {
            const int64_t pick[] = {0, 1, -1, INT64_MIN, INT64_MAX, static_cast<int64_t>(r >> 3)};
            v = pick[r % 6];
          }
        }
        for (uint32_t decimals : {0u, 2u, 6u, 18u, 28u, 29u}) {
          std::vector<double> converted(n);
          Decimal::scaled_to_doubles(values.data(), n, decimals, converted.data());
          const double want = f.values_kernel(converted);
          const double got = f.scaled_kernel(ScaledValues{values, decimals});
          ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
              << name << ", " << n << " values, round " << round << ", decimals " << decimals;
        }
      }
    }
  }
}

TEST(DailyKernels, RequireDeclaredSampling) {
  const TimeSeries s = daily({100, 110, 99, 120}, 0, std::nullopt);
  for (const char* name : {"volatility", "sharpe_ratio", "calmar_ratio", "max_drawdown", "sortino_ratio"}) {
    auto result = run_kernel(name, s.view());
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error().full_text(), "Inconsistent sampling") << name;
  }
}

TEST(DailyKernels, EwmaAlwaysFails) {
  for (const TimeSeries& s : {daily({1, 2, 3}), daily({}), daily({1, 2}, 0, std::nullopt)}) {
    auto result = run_kernel("ewma", s.view());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().full_text(), "function ewma not yet implemented");
  }
}

TEST(DailyKernels, AnnualiseByTheDeclaredPeriod) {
  // The same values sampled weekly: the per-period deviation is scaled by sqrt(52.14...).
  std::vector<UtcInstant> times;
  for (int i = 0; i < 3; ++i) times.push_back(UtcInstant{i * 7 * kDay, 0});
  auto weekly = make_series(times, {100, 110, 99}, SignedDuration{7 * kDay, 0});
  ASSERT_TRUE(weekly.has_value());
  auto vol = run_kernel("volatility", weekly->view());
  ASSERT_TRUE(vol.has_value());
  EXPECT_NEAR(*vol, std::sqrt(0.02) * std::sqrt(365.0 / 7), 1e-12);
  auto sharpe = run_kernel("sharpe_ratio", weekly->view());
  ASSERT_TRUE(sharpe.has_value());
  EXPECT_NEAR(*sharpe, (std::pow(0.99, 365.0 / 14) - 1) / *vol, 1e-12);
}

// Random walks checked against an independent vectorised implementation of the same
// definitions, run once with numpy:
//   r = y[1:] / y[:-1] - 1;  ar = prod(1 + r) ** (1 / ((n - 1) / 365)) - 1
//   vol = std(r, ddof=1) * sqrt(365);  sharpe = ar / vol
//   sortino = ar / (std(r[r < 0], ddof=1) * sqrt(365))
//   dd(w) = min(((w - maximum.accumulate(w)) / maximum.accumulate(w))[1:])
//   max_drawdown = dd(y);  calmar = ar / -dd(y[1:])
// numpy sums pairwise, the kernels in index order, hence the relative tolerance.
std::vector<double> walk(uint32_t seed, int n) {
  uint32_t x = seed;  // 32-bit LCG: identical doubles in both implementations
  double y = 100.0;
  std::vector<double> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(y);
    x = 1664525u * x + 1013904223u;
    y = y * (1.0 + (x / 4294967296.0 - 0.5) * 0.04);
  }
  return out;
}

struct WalkCase {
  std::string label;
  uint32_t seed;
  int points;
  int window_first, window_end;  // the window [first, end) cut out of the walk
  double volatility, sharpe_ratio, sortino_ratio, max_drawdown, calmar_ratio;
};

class RandomWalks : public testing::TestWithParam<WalkCase> {};

void expect_close(double actual, double expected, const char* name) {
  EXPECT_NEAR(actual, expected, 1e-11 * std::fabs(expected)) << name;
}

TEST_P(RandomWalks, MatchIndependentReference) {
  const WalkCase& c = GetParam();
  const TimeSeries s = daily(walk(c.seed, c.points), 1'600'000'000);
  // The window is cut by instants, as an aggregation does, and read in place.
  const UtcInstant begin{1'600'000'000 + c.window_first * kDay, 0};
  const UtcInstant end{1'600'000'000 + (c.window_end - 1) * kDay, 0};
  auto window = slice_view(s.view(), begin, end);
  ASSERT_TRUE(window.has_value());
  ASSERT_EQ(window->size(), static_cast<size_t>(c.window_end - c.window_first));
  const std::pair<const char*, double> expected[] = {{"volatility", c.volatility},
                                                     {"sharpe_ratio", c.sharpe_ratio},
                                                     {"sortino_ratio", c.sortino_ratio},
                                                     {"max_drawdown", c.max_drawdown},
                                                     {"calmar_ratio", c.calmar_ratio}};
  for (const auto& [name, value] : expected) {
    auto result = run_kernel(name, *window);
    ASSERT_TRUE(result.has_value()) << name;
    expect_close(*result, value, name);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RandomWalks,
    testing::Values(WalkCase{"seed1_whole", 1, 40, 0, 40, 0.21787971930911657, -0.6404692648512346,
                             -1.392010616815043, -0.07057666538501195, -2.072954664378656},
                    WalkCase{"seed7_whole", 7, 250, 0, 250, 0.22718027978750766, 0.4627319212613765,
                             0.9298956728319553, -0.16927276591805615, 0.6210305997460934},
                    WalkCase{"seed12345_window", 12345, 120, 30, 91, 0.2017885893684647, 6.0700712325590915,
                             11.68131637930679, -0.038893981964017006, 38.60374433089016}),
    [](const auto& info) { return info.param.label; });

TEST(RandomWalks, HalfDailyWalkResampledToDays) {
  // Points every 12 hours; resampling to one day keeps every other point exactly, so the
  // reference is the same numpy code on y[::2].
  const std::vector<double> y = walk(99, 81);
  std::vector<UtcInstant> times;
  for (int i = 0; i < 81; ++i) times.push_back(UtcInstant{1'600'000'000 + i * (kDay / 2), 0});
  auto input = make_series(times, y, std::nullopt);
  ASSERT_TRUE(input.has_value());
  auto days = resample(input->view(), kOneDay);
  ASSERT_TRUE(days.has_value());
  ASSERT_EQ(days->size(), 41u);
  const std::pair<const char*, double> expected[] = {{"volatility", 0.30230133833174405},
                                                     {"sharpe_ratio", 2.911723006099167},
                                                     {"sortino_ratio", 5.006809627310903},
                                                     {"max_drawdown", -0.05272434066151163},
                                                     {"calmar_ratio", 17.660795365456128}};
  for (const auto& [name, value] : expected) {
    auto result = run_kernel(name, days->view());
    ASSERT_TRUE(result.has_value()) << name;
    expect_close(*result, value, name);
  }
}

}  // namespace
}  // namespace vorelm
