// One level of a tree walk over an evaluation context: the evaluator and the explainer
// both count their nesting through it, so that the same texts reach the same limits.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "eval/evaluation_context.h"
#include "eval/evaluator.h"
#include "support/error.h"
#include "support/stack_limit.h"

namespace vorelm {

// Counts one level of nesting for as long as it lives, and one step toward the next
// interruption check. stop() is the error that ends the walk at this step: a level too
// many for the limit or for the thread's stack, or an interruption.
class DepthGuard {
 public:
  explicit DepthGuard(EvaluationContext& context) : context_(context) { ++context_.depth; }
  ~DepthGuard() { --context_.depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

  std::optional<Error> stop() const {
    if (context_.depth > kMaxEvaluationDepth) return evaluation_nesting_error();
    // The stack is measured every few levels only: reading the thread's bounds is a call
    // into thread-local storage, a visible share of a small tree's evaluation, and a few
    // levels use far less than the reserve that stack_exhausted() keeps.
    if (context_.depth % kStackCheckEvery == 1 && stack_exhausted()) return stack_exhausted_error("Evaluation");
    if (Result<void> go_on = context_.interruption.step(); !go_on) return std::move(go_on).error();
    return std::nullopt;
  }

 private:
  static constexpr uint32_t kStackCheckEvery = 8;

  EvaluationContext& context_;
};

}  // namespace vorelm
