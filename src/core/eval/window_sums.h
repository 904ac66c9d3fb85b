// Sums of many windows of one series at once, each bit for bit the sum the sum kernel
// gives: from -0.0, adding the window's values in index order.
//
// One window's sum is a single chain of dependent additions, bound by the latency of
// an addition. Summing several windows side by side keeps that many independent chains
// in flight; each chain still adds its own values in index order, so every sum stays
// what the kernel gives while the work takes a fraction of the time.
#pragma once

#include <cstddef>
#include <span>

namespace vorelm {

// A window of a series: the points [begin, end).
struct IndexWindow {
  size_t begin = 0;
  size_t end = 0;
};

// out[k] = the ordered sum of values[windows[k].begin, windows[k].end), for every k.
// Every window must lie inside `values`, and `out` be as long as `windows`.
void ordered_window_sums(std::span<const double> values, std::span<const IndexWindow> windows, std::span<double> out);

}  // namespace vorelm
