#include "eval/window_sums.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vorelm {

namespace {

// Sixteen chains: enough to cover the latency of an addition with the two additions a
// cycle that current processors start, in pairs of doubles.
constexpr size_t kLanes = 16;

// Lanes of doubles added with one instruction where the target has one; each lane is an
// ordinary IEEE addition, so the results are those of scalar code.
typedef double Pair __attribute__((vector_size(16)));
constexpr size_t kPairs = kLanes / 2;

inline Pair load_pair(const double* p) {
  Pair pair;
  std::memcpy(&pair, p, sizeof pair);
  return pair;
}

// Sums up to kLanes windows. The shortest window's length is added to every lane in
// step; each lane then adds the rest of its own window, still in index order.
void sum_lanes(const double* values, const IndexWindow* windows, size_t count, double* out) {
  size_t common = SIZE_MAX;
  for (size_t k = 0; k < count; ++k) common = std::min(common, windows[k].end - windows[k].begin);
  double lanes[kLanes];
  std::fill(lanes, lanes + kLanes, -0.0);
  bool consecutive = count == kLanes;
  for (size_t k = 1; consecutive && k < count; ++k) consecutive = windows[k].begin == windows[0].begin + k;
  if (consecutive) {
    // Windows one point apart (an instant per point): lane k reads the values at
    // begin + k + j, so the lanes of one step are adjacent values.
    Pair sums[kPairs];
    for (size_t p = 0; p < kPairs; ++p) sums[p] = Pair{-0.0, -0.0};
    const double* base = values + windows[0].begin;
    for (size_t j = 0; j < common; ++j) {
      const double* step = base + j;
      for (size_t p = 0; p < kPairs; ++p) sums[p] += load_pair(step + 2 * p);
    }
    for (size_t p = 0; p < kPairs; ++p) {
      lanes[2 * p] = sums[p][0];
      lanes[2 * p + 1] = sums[p][1];
    }
  } else {
    const double* starts[kLanes];
    for (size_t k = 0; k < kLanes; ++k) starts[k] = values + (k < count ? windows[k].begin : 0);
    const size_t steps = count == 0 ? 0 : common;
    for (size_t j = 0; j < steps; ++j) {
      for (size_t k = 0; k < kLanes; ++k) lanes[k] += starts[k][j];
    }
  }
  for (size_t k = 0; k < count; ++k) {
    double sum = lanes[k];
    for (size_t i = windows[k].begin + common; i < windows[k].end; ++i) sum += values[i];
    out[k] = sum;
  }
}

}  // namespace

void ordered_window_sums(std::span<const double> values, std::span<const IndexWindow> windows, std::span<double> out) {
  for (size_t first = 0; first < windows.size(); first += kLanes) {
    const size_t count = std::min(kLanes, windows.size() - first);
    sum_lanes(values.data(), windows.data() + first, count, out.data() + first);
  }
}

}  // namespace vorelm
