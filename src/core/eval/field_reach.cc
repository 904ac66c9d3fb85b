#include "eval/field_reach.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "eval/evaluator.h"

namespace vorelm {

namespace {

constexpr int64_t kSecondsPerUnit[] = {7 * 86'400, 86'400, 3'600, 60};  // Weeks, Days, Hours, Minutes

// How far before the current time a window start lies, in seconds; nullopt for starts that
// are not tied to the current time.
std::optional<int64_t> delay_of(const BoundExpr& start) {
  if (std::holds_alternative<BoundExpr::CurrentTime>(start.value)) return 0;
  if (const auto* delayed = std::get_if<BoundExpr::DelayedCurrentTime>(&start.value)) {
    const int64_t count = delayed->duration.count();
    const int64_t unit = kSecondsPerUnit[delayed->duration.value.index()];
    int64_t seconds;
    if (__builtin_mul_overflow(count, unit, &seconds)) return std::nullopt;  // beyond any recording
    return std::max<int64_t>(seconds, 0);
  }
  return std::nullopt;
}

}  // namespace

void FieldReach::add_window_start(const BoundExpr& start) {
  if (std::find(starts.begin(), starts.end(), start) == starts.end()) starts.push_back(start);
}

std::optional<int64_t> FieldReach::lookback_seconds() const {
  if (whole) return std::nullopt;
  int64_t longest = 0;
  for (const BoundExpr& start : starts) {
    const std::optional<int64_t> delay = delay_of(start);
    if (!delay) return std::nullopt;
    longest = std::max(longest, *delay);
  }
  return longest;
}

Result<std::optional<UtcInstant>> FieldReach::earliest_window_start(const EvaluationContext& context) const {
  std::optional<UtcInstant> earliest;
  for (const BoundExpr& start : starts) {
    const UtcInstant instant = VORELM_TRY(resolve_bound(start, context));
    if (!earliest || instant < *earliest) earliest = instant;
  }
  return earliest;
}

}  // namespace vorelm
