#include "eval/window_sums.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "eval/metric_functions.h"

namespace vorelm {
namespace {

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// Values whose sums round differently in every order: magnitudes spread over many
// binades, both signs, with zeros of both signs and a few NaN.
std::vector<double> awkward_values(size_t count, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::vector<double> values(count);
  for (size_t i = 0; i < count; ++i) {
    switch (random() % 23) {
      case 0: values[i] = std::numeric_limits<double>::quiet_NaN(); break;
      case 1: values[i] = -0.0; break;
      case 2: values[i] = 0.0; break;
      default: values[i] = std::ldexp(mantissa(random), exponent(random));
    }
  }
  return values;
}

// Every window is checked against the kernel that sums one window in index order:
// the very bits, whatever the window's length (0 to 70), its neighbours' lengths and
// whether the lanes read adjacent values.
TEST(WindowSums, EqualTheOrderedSumBitForBit) {
  const std::vector<double> values = awkward_values(400, 3);
  const ValuesKernel sum = lookup_series_function("sum")->values_kernel;
  std::mt19937 random(5);
  struct Layout {
    const char* name;
    bool adjacent;  // windows one point apart, as an instant per point gives
  };
  for (const Layout layout : {Layout{"adjacent", true}, Layout{"scattered", false}}) {
    for (size_t length = 0; length <= 70; ++length) {
      std::vector<IndexWindow> windows;
      for (size_t k = 0; k < 37; ++k) {
        const size_t begin = layout.adjacent ? 100 + k : random() % 300;
        // Adjacent windows share the length, as a fixed window does; scattered ones
        // vary around it, so that the lanes' common part and their tails both count.
        const size_t size = layout.adjacent ? length : std::min<size_t>(99, length + random() % 5);
        windows.push_back(IndexWindow{begin, begin + size});
      }
      std::vector<double> sums(windows.size());
      ordered_window_sums(values, windows, sums);
      for (size_t k = 0; k < windows.size(); ++k) {
        const double want = sum(std::span<const double>(values).subspan(windows[k].begin, windows[k].end - windows[k].begin));
        if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(sums[k])) << layout.name << " length " << length << " window " << k;
        } else {
          EXPECT_EQ(bits(sums[k]), bits(want)) << layout.name << " length " << length << " window " << k;
        }
      }
    }
  }
}

TEST(WindowSums, EmptyWindowsSumToNegativeZero) {
  const std::vector<double> values = {1.0, 2.0};
  const std::vector<IndexWindow> windows = {{0, 0}, {1, 1}, {2, 2}, {0, 2}};
  std::vector<double> sums(windows.size());
  ordered_window_sums(values, windows, sums);
  EXPECT_EQ(bits(sums[0]), bits(-0.0));
  EXPECT_EQ(bits(sums[1]), bits(-0.0));
  EXPECT_EQ(bits(sums[2]), bits(-0.0));
  EXPECT_EQ(sums[3], 3.0);
}

}  // namespace
}  // namespace vorelm
