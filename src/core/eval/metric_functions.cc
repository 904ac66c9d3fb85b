#include "eval/metric_functions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "number/decimal.h"

namespace vorelm {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kSecondsPerYear = 31'536'000;  // 365 days

Unexpected undefined_metric_function(std::string_view name) {
  return fail("Undefined metric function '" + std::string(name) + "'");
}
Unexpected inconsistent_sampling() { return fail("Inconsistent sampling"); }
Unexpected ewma_not_implemented() { return fail("function ewma not yet implemented"); }

using Values = std::span<const double>;

// ---- plain kernels ----------------------------------------------------------------------

// The value that `better` prefers to every other (the smallest with "<", the largest with
// ">"), NaN values skipped; NaN when no value is a number. Four independent lanes keep the comparisons from waiting on each other; a
// comparison with NaN is false, so NaN never replaces a lane's best. Equal values keep the
// earlier one, and since the lanes do not see index order, a zero result (where +0 and -0
// tie) is taken again from the first zero in index order.
template <class Better>
double extreme(Values v, Better better) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double worst = better(1.0, 0.0) ? -kInf : kInf;
  double lane[4] = {worst, worst, worst, worst};
  bool seen[4] = {false, false, false, false};
  const size_t n = v.size();
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (size_t k = 0; k < 4; ++k) {
      const double x = v[i + k];
      lane[k] = better(x, lane[k]) ? x : lane[k];
      seen[k] |= x == x;
    }
  }
  for (size_t k = 0; i < n; ++i, ++k) {
    lane[k] = better(v[i], lane[k]) ? v[i] : lane[k];
    seen[k] |= v[i] == v[i];
  }
  double best = kNaN;
  for (size_t k = 0; k < 4; ++k) {
    if (!seen[k]) continue;
    if (std::isnan(best) || better(lane[k], best)) best = lane[k];
  }
  if (best == 0.0) {
    for (double x : v)
      if (x == 0.0) return x;
  }
  return best;
}

double min_kernel(Values v) {
  return extreme(v, [](double a, double b) { return a < b; });
}

double max_kernel(Values v) {
  return extreme(v, [](double a, double b) { return a > b; });
}

// Starts from -0.0 so that an empty window sums to negative zero, and adds in index
// order so results do not depend on the window's length.
double ordered_sum(Values values) {
  double total = -0.0;
  for (double v : values) total += v;
  return total;
}

double sum_kernel(Values v) { return ordered_sum(v); }

double mean_kernel(Values v) {
  if (v.empty()) return kNaN;
  return ordered_sum(v) / static_cast<double>(v.size());
}

double return_kernel(Values v) {
  if (v.size() < 2) return kNaN;
  return (v.back() - v.front()) / v.front();
}

double last_value_kernel(Values v) {
  if (v.empty()) return kNaN;
  return v.back();
}

double abs_return_kernel(Values v) {
  if (v.size() < 2) return kNaN;
  return std::fabs(v.back() - v.front());
}

// ---- the plain kernels on scaled values ------------------------------------------------------

// Runs `use` on the converted values block by block, in index order.
template <class Use>
void for_each_block(ScaledValues v, Use&& use) {
  constexpr size_t kBlock = 512;
  double block[kBlock];
  const size_t n = v.values.size();
  for (size_t start = 0; start < n; start += kBlock) {
    const size_t count = std::min(kBlock, n - start);
    Decimal::scaled_to_doubles(v.values.data() + start, count, v.decimals, block);
    use(Values(block, count));
  }
}

double scaled_at(ScaledValues v, size_t i) {
  double out;
  Decimal::scaled_to_doubles(&v.values[i], 1, v.decimals, &out);
  return out;
}

double scaled_sum(ScaledValues v) {
  double total = -0.0;
  for_each_block(v, [&](Values block) {
    for (double x : block) total += x;
  });
  return total;
}

double scaled_mean(ScaledValues v) {
  if (v.values.empty()) return kNaN;
  return scaled_sum(v) / static_cast<double>(v.values.size());
}

// Blocks combine as the lanes of `extreme` do: a later block's best replaces the earlier
// only when strictly better, and a zero best is the first zero of the first block that
// has one, which is the first zero in index order.
template <class Better>
double scaled_extreme(ScaledValues v, Better better) {
  double best = kNaN;
  for_each_block(v, [&](Values block) {
    const double candidate = extreme(block, better);
    if (std::isnan(candidate)) return;
    if (std::isnan(best) || better(candidate, best)) best = candidate;
  });
  return best;
}

double scaled_min(ScaledValues v) {
  return scaled_extreme(v, [](double a, double b) { return a < b; });
}

double scaled_max(ScaledValues v) {
  return scaled_extreme(v, [](double a, double b) { return a > b; });
}

// The kernels that read the window's ends convert only those.
template <ValuesKernel kernel>
double scaled_ends(ScaledValues v) {
  const size_t n = v.values.size();
  if (n <= 2) {
    double ends[2];
    Decimal::scaled_to_doubles(v.values.data(), n, v.decimals, ends);
    return kernel(Values(ends, n));
  }
  const double ends[2] = {scaled_at(v, 0), scaled_at(v, n - 1)};
  return kernel(Values(ends, 2));
}

// ---- daily kernels ----------------------------------------------------------------------

// The period quantities every daily kernel annualises with.
struct Period {
  double years;         // whole seconds of the sampling, in years
  double window_years;  // whole seconds of (n - 1) samplings, in years
};

Result<Period> daily_period(const SeriesView& s) {
  if (!s.sampling) return inconsistent_sampling();
  const __int128 step = s.sampling->total_nanos();
  const __int128 steps = s.size() > 0 ? static_cast<__int128>(s.size() - 1) : 0;
  const __int128 window_seconds = step * steps / kNanosPerSecond;
  return Period{static_cast<double>(step / kNanosPerSecond) / kSecondsPerYear,
                static_cast<double>(window_seconds) / kSecondsPerYear};
}

// The return placed at point k (k >= 1). Recomputed rather than stored so that the
// kernels need no buffer; the division is deterministic, so every pass sees the same value.
inline double return_at(Values y, size_t k) { return y[k] / y[k - 1] - 1.0; }

// Compounded growth over a window, turned into a yearly rate.
double annualise_growth(double growth, const Period& period) {
  return std::pow(growth, 1.0 / period.window_years) - 1.0;
}

// What the return-based kernels need, gathered in two passes over the values: the
// compounded growth of all returns, and the sample standard deviation (divisor m - 1,
// around their own mean) of the m returns accepted by `keep`, NaN when m < 2.
struct ReturnStats {
  double growth = 1.0;
  double deviation = kNaN;
};

template <class Keep>
ReturnStats return_stats(Values y, Keep keep) {
  ReturnStats stats;
  size_t m = 0;
  double total = 0.0;
  for (size_t k = 1; k < y.size(); ++k) {
    const double r = return_at(y, k);
    stats.growth *= 1.0 + r;
    if (keep(r)) {
      total += r;
      ++m;
    }
  }
  if (m < 2) return stats;
  const double mean = total / static_cast<double>(m);
  double squares = 0.0;
  for (size_t k = 1; k < y.size(); ++k) {
    const double r = return_at(y, k);
    if (keep(r)) squares += (r - mean) * (r - mean);
  }
  stats.deviation = std::sqrt(squares / static_cast<double>(m - 1));
  return stats;
}

constexpr auto kAllReturns = [](double) { return true; };
constexpr auto kNegativeReturns = [](double r) { return r < 0.0; };

// Deepest fall from a running peak, as a (negative) fraction of that peak; 0 for a
// window that never falls. The peak starts from the larger of the first two values,
// and NaN values are skipped by the running maximum and minimum.
class Drawdown {
 public:
  Drawdown(double w0, double w1) : peak_(std::fmax(w0, w1)), deepest_((w1 - peak_) / peak_) {}
  void add(double w) {
    peak_ = std::fmax(peak_, w);
    deepest_ = std::fmin(deepest_, (w - peak_) / peak_);
  }
  double deepest() const { return deepest_; }

 private:
  double peak_;
  double deepest_;
};

Result<double> ewma_kernel(const SeriesView&) { return ewma_not_implemented(); }

Result<double> volatility_kernel(const SeriesView& s) {
  const Period period = VORELM_TRY(daily_period(s));
  if (s.size() < 3) return kNaN;
  return return_stats(s.values, kAllReturns).deviation / std::sqrt(period.years);
}

Result<double> sharpe_ratio_kernel(const SeriesView& s) {
  const Period period = VORELM_TRY(daily_period(s));
  if (s.size() < 3) return kNaN;
  const ReturnStats stats = return_stats(s.values, kAllReturns);
  return annualise_growth(stats.growth, period) / (stats.deviation / std::sqrt(period.years));
}

Result<double> sortino_ratio_kernel(const SeriesView& s) {
  const Period period = VORELM_TRY(daily_period(s));
  const ReturnStats stats = return_stats(s.values, kNegativeReturns);
  if (std::isnan(stats.deviation)) return kNaN;  // fewer than two negative returns
  return annualise_growth(stats.growth, period) / (stats.deviation / std::sqrt(period.years));
}

Result<double> max_drawdown_kernel(const SeriesView& s) {
  VORELM_TRY(daily_period(s));
  const Values y = s.values;
  if (y.empty()) return kNaN;
  if (y.size() == 1) return 0.0;
  Drawdown drawdown(y[0], y[1]);
  for (size_t j = 2; j < y.size(); ++j) drawdown.add(y[j]);
  return drawdown.deepest();
}

// The drawdown leaves out the first point; the growth covers every return. One pass.
Result<double> calmar_ratio_kernel(const SeriesView& s) {
  const Period period = VORELM_TRY(daily_period(s));
  const Values y = s.values;
  if (y.size() < 2) return kNaN;
  double growth = 1.0 + return_at(y, 1);
  if (y.size() == 2) return annualise_growth(growth, period) / -0.0;
  Drawdown drawdown(y[1], y[2]);
  growth *= 1.0 + return_at(y, 2);
  for (size_t k = 3; k < y.size(); ++k) {
    growth *= 1.0 + return_at(y, k);
    drawdown.add(y[k]);
  }
  return annualise_growth(growth, period) / -drawdown.deepest();
}

constexpr SeriesFunction plain(std::string_view name, ValuesKernel kernel, ScaledKernel scaled) {
  return {name, false, kernel, nullptr, scaled};
}
constexpr SeriesFunction daily(std::string_view name, DailyKernel kernel) { return {name, true, nullptr, kernel, nullptr}; }

constexpr std::array<SeriesFunction, 13> kSeriesFunctions = {{
    plain("min", min_kernel, scaled_min),
    plain("max", max_kernel, scaled_max),
    plain("sum", sum_kernel, scaled_sum),
    plain("mean", mean_kernel, scaled_mean),
    plain("return", return_kernel, scaled_ends<return_kernel>),
    plain("last_value", last_value_kernel, scaled_ends<last_value_kernel>),
    plain("abs_return", abs_return_kernel, scaled_ends<abs_return_kernel>),
    daily("ewma", ewma_kernel),
    daily("volatility", volatility_kernel),
    daily("sharpe_ratio", sharpe_ratio_kernel),
    daily("calmar_ratio", calmar_ratio_kernel),
    daily("max_drawdown", max_drawdown_kernel),
    daily("sortino_ratio", sortino_ratio_kernel),
}};

}  // namespace

Result<SeriesFunction> lookup_series_function(std::string_view name) {
  for (const SeriesFunction& f : kSeriesFunctions)
    if (f.name == name) return f;
  return Unexpected(undefined_metric_function(name).error().with_help(
      ErrorHelp::UnknownName{NameKind::MetricFunction, std::string(name), series_function_names()}));
}

BuiltinRef resolve_series_function(std::string_view name) noexcept {
  for (size_t i = 0; i < kSeriesFunctions.size(); ++i)
    if (kSeriesFunctions[i].name == name) return BuiltinRef{static_cast<uint16_t>(i)};
  return BuiltinRef{};
}

const SeriesFunction& series_function_at(BuiltinRef ref) noexcept { return kSeriesFunctions[ref.id]; }

std::vector<std::string> series_function_names() {
  std::vector<std::string> out;
  for (const SeriesFunction& f : kSeriesFunctions) out.emplace_back(f.name);
  return out;
}

}  // namespace vorelm
