#include "eval/replay.h"

#include <algorithm>
#include <limits>

#include "eval/column_evaluator.h"
#include "eval/evaluator.h"

namespace vorelm {

namespace {

// Instants evaluated together: enough to spread a node's fixed cost, few enough that a
// chunk's columns stay in the cache.
constexpr size_t kChunkSize = 512;

// The evaluation at each instant, one after the other: what the columns fall back to.
template <class T>
class PerInstant {
 public:
  PerInstant(EvaluationContext& context, AsOfDataSource& source, const ReplayTimes& times, BeforeData before_data)
      : context_(context), source_(source), times_(times), before_data_(before_data) {
    if (&context.timeseries != &source) internal_failure("A replay's context reads another data source");
  }

  // Writes instant i's result into `outcome` (a value, or a missing mark); false, with
  // the failure set, when the replay stops there.
  template <class Evaluate>
  bool at(size_t i, ReplayOutcome<T>& outcome, Evaluate&& evaluate) {
    return at(i, outcome, evaluate, [&](const T& value) { outcome.values[i] = value; });
  }

  // As above, the value handed to `store` (the outcome may hold another type).
  template <class U, class Evaluate, class Store>
  bool at(size_t i, ReplayOutcome<U>& outcome, Evaluate&& evaluate, Store&& store) {
    context_.current_time = times_.instants[i];
    context_.last_update_time = times_.last_update_at(i);
    source_.move_to(times_.instants[i]);
    LocalVariables locals;
    Result<T> value = evaluate(context_, locals);
    if (value) {
      store(*value);
    } else if (before_data_ == BeforeData::Missing && source_.failed_before_data()) {
      store(T{});
      outcome.missing[i] = 1;
    } else {
      outcome.failure = ReplayFailure{i, std::move(value).error()};
      return false;
    }
    return true;
  }

 private:
  EvaluationContext& context_;
  AsOfDataSource& source_;
  const ReplayTimes& times_;
  BeforeData before_data_;
};

template <class T>
ReplayOutcome<T> start_outcome(size_t count) {
  ReplayOutcome<T> outcome;
  outcome.values.resize(count);
  outcome.missing.assign(count, 0);
  return outcome;
}

// Runs the columns chunk by chunk: `fill(chunk, j, i)` takes instant i's column value,
// unless a node flagged it, and `fallback(i)` evaluates a flagged instant (false when
// the replay stops there). Without columns, every instant is the fallback's.
template <class T, class Evaluate, class Fill, class Fallback>
void run_chunks(bool columns, ReplayOutcome<T>& outcome, size_t count, std::optional<ReplayFailure>& interrupted,
                Evaluate&& evaluate, Fill&& fill, Fallback&& fallback) {
  if (!columns) {
    for (size_t i = 0; i < count; ++i)
      if (!fallback(i)) return;
    return;
  }
  std::vector<uint8_t> flagged(kChunkSize);
  for (size_t first = 0; first < count; first += kChunkSize) {
    if (Result<void> go_on = check_interruption(); !go_on) {
      outcome.failure = ReplayFailure{first, std::move(go_on).error()};
      return;
    }
    const ColumnChunk chunk{first, std::min(kChunkSize, count - first), flagged};
    std::fill(flagged.begin(), flagged.end(), 0);
    evaluate(chunk);
    if (interrupted) {
      outcome.failure = std::move(interrupted);
      return;
    }
    for (size_t j = 0; j < chunk.size; ++j) {
      if (!flagged[j]) fill(chunk, j, first + j);
      else if (!fallback(first + j)) return;
    }
  }
}

auto number_evaluation(const NumExpr& tree) {
  return [&tree](EvaluationContext& at, LocalVariables& locals) { return evaluate_number(tree, at, locals); };
}

}  // namespace

ReplayOutcome<Number> replay_number(const NumExpr& tree, EvaluationContext& context, AsOfDataSource& source,
                                    const ReplayTimes& times, BeforeData before_data) {
  const size_t count = times.instants.size();
  PerInstant<Number> per_instant(context, source, times, before_data);
  ReplayOutcome<Number> outcome = start_outcome<Number>(count);
  auto fallback = [&](size_t i) { return per_instant.at(i, outcome, number_evaluation(tree)); };
  std::optional<ReplayFailure> interrupted;
  const ColumnSetting setting{context, source, times, kChunkSize, &interrupted};
  std::unique_ptr<NumberColumn> column = count > 0 ? number_column(tree, setting) : nullptr;
  std::vector<Number> values(kChunkSize);
  run_chunks(
      column != nullptr, outcome, count, interrupted, [&](const ColumnChunk& chunk) { column->evaluate(chunk, values); },
      [&](const ColumnChunk&, size_t j, size_t i) { outcome.values[i] = values[j]; }, fallback);
  return outcome;
}

std::optional<ReplayFailure> replay_float(const NumExpr& tree, EvaluationContext& context, AsOfDataSource& source,
                                          const ReplayTimes& times, BeforeData before_data, std::span<double> out) {
  const size_t count = times.instants.size();
  PerInstant<Number> per_instant(context, source, times, before_data);
  // Where the instants' values go: `out`, the outcome keeping the failure and the
  // missing marks.
  ReplayOutcome<double> outcome;
  outcome.missing.assign(count, 0);
  auto fallback = [&](size_t i) {
    return per_instant.at(i, outcome, number_evaluation(tree), [&](const Number& value) {
      out[i] = value.to_double();  // NaN where missing: a default Number is NaN
    });
  };
  std::optional<ReplayFailure> interrupted;
  const ColumnSetting setting{context, source, times, kChunkSize, &interrupted};
  std::unique_ptr<NumberColumn> column = count > 0 ? number_column(tree, setting) : nullptr;
  std::vector<Number> values(kChunkSize);
  bool as_doubles = false;
  run_chunks(
      column != nullptr, outcome, count, interrupted,
      [&](const ColumnChunk& chunk) {
        // An aggregation writes its doubles in place; the fallback overwrites flagged ones.
        as_doubles = column->evaluate_doubles(chunk, out.subspan(chunk.first, chunk.size));
        if (!as_doubles) column->evaluate(chunk, values);
      },
      [&](const ColumnChunk&, size_t j, size_t i) {
        out[i] = as_doubles ? through_number(out[i]) : values[j].to_double();
      },
      fallback);
  return std::move(outcome.failure);
}

ReplayOutcome<uint8_t> replay_condition(const BoolExpr& tree, EvaluationContext& context, AsOfDataSource& source,
                                        const ReplayTimes& times, BeforeData before_data) {
  const size_t count = times.instants.size();
  PerInstant<uint8_t> per_instant(context, source, times, before_data);
  ReplayOutcome<uint8_t> outcome = start_outcome<uint8_t>(count);
  auto fallback = [&](size_t i) {
    return per_instant.at(i, outcome, [&](EvaluationContext& at, LocalVariables& locals) -> Result<uint8_t> {
      return VORELM_TRY(evaluate_condition(tree, at, locals)) ? 1 : 0;
    });
  };
  std::optional<ReplayFailure> interrupted;
  const ColumnSetting setting{context, source, times, kChunkSize, &interrupted};
  std::unique_ptr<ConditionColumn> column = count > 0 ? condition_column(tree, setting) : nullptr;
  std::vector<uint8_t> values(kChunkSize);
  run_chunks(
      column != nullptr, outcome, count, interrupted, [&](const ColumnChunk& chunk) { column->evaluate(chunk, values); },
      [&](const ColumnChunk&, size_t j, size_t i) { outcome.values[i] = values[j]; }, fallback);
  return outcome;
}

}  // namespace vorelm
