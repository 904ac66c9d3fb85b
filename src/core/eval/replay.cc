#include "eval/replay.h"

#include "eval/evaluator.h"

namespace vorelm {

namespace {

template <class T, class Evaluate>
ReplayOutcome<T> replay(EvaluationContext& context, AsOfDataSource& source, const ReplayTimes& times,
                        BeforeData before_data, Evaluate&& evaluate) {
  if (&context.timeseries != &source) internal_failure("A replay's context reads another data source");
  const size_t count = times.instants.size();
  ReplayOutcome<T> outcome;
  outcome.values.reserve(count);
  outcome.missing.assign(count, 0);
  for (size_t i = 0; i < count; ++i) {
    context.current_time = times.instants[i];
    context.last_update_time = times.last_update_at(i);
    source.move_to(times.instants[i]);
    LocalVariables locals;
    Result<T> value = evaluate(context, locals);
    if (value) {
      outcome.values.push_back(*value);
    } else if (before_data == BeforeData::Missing && source.failed_before_data()) {
      outcome.values.push_back(T{});
      outcome.missing[i] = 1;
    } else {
      outcome.failure = ReplayFailure{i, std::move(value).error()};
      break;
    }
  }
  return outcome;
}

}  // namespace

ReplayOutcome<Number> replay_number(const NumExpr& tree, EvaluationContext& context, AsOfDataSource& source,
                                    const ReplayTimes& times, BeforeData before_data) {
  return replay<Number>(context, source, times, before_data, [&](EvaluationContext& at, LocalVariables& locals) {
    return evaluate_number(tree, at, locals);
  });
}

ReplayOutcome<uint8_t> replay_condition(const BoolExpr& tree, EvaluationContext& context, AsOfDataSource& source,
                                        const ReplayTimes& times, BeforeData before_data) {
  return replay<uint8_t>(context, source, times, before_data,
                         [&](EvaluationContext& at, LocalVariables& locals) -> Result<uint8_t> {
                           return VORELM_TRY(evaluate_condition(tree, at, locals)) ? 1 : 0;
                         });
}

}  // namespace vorelm
