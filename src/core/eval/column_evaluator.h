// Evaluation of a tree at every instant of a replay at once, node by node, over chunks
// of instants.
//
// Each node computes its values for a whole chunk from its operands' values, with the
// same Number operations the evaluator uses, so a value equals what the evaluator gives
// at that instant. Reads of recorded entries cut them by moving pointers; aggregations
// find their windows the same way and sum several windows side by side.
//
// A node that cannot give the evaluator's value at an instant (any error, an input with
// no point yet) flags the instant instead, and the replay hands each flagged instant to
// the per-instant evaluator, which gives the exact error or the missing result. Flags are
// conservative: an instant may be flagged where the evaluator succeeds (the right side of
// an AND whose left side is false, say), never the other way round. Nodes the columns do
// not cover (daily functions, custom functions) are evaluated per instant in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include "eval/as_of_data_source.h"
#include "eval/evaluation_context.h"
#include "eval/replay.h"
#include "language/syntax_tree.h"
#include "number/number.h"

namespace vorelm {

// What the nodes of one replay share. The context's data source must be `source`.
struct ColumnSetting {
  EvaluationContext& context;
  AsOfDataSource& source;
  const ReplayTimes& times;
  size_t capacity;  // the most instants a chunk holds
  // Where a node evaluated per instant leaves an interruption (Ctrl-C) it met, with its
  // instant: the replay ends there. Flagging the instant instead would lose it, as the
  // signal is taken once.
  std::optional<ReplayFailure>* interrupted = nullptr;
};

// The instants [first, first + size) of a replay, with a flag per instant that a node
// sets where its value is not the evaluator's.
struct ColumnChunk {
  size_t first = 0;
  size_t size = 0;
  std::span<uint8_t> flagged;
};

// What an aggregation whose exact results are ordered sums (sum, mean) offers a
// comparison: where a cheap bound on its result settles the comparison, the windows
// need not be added up.
class BoundedSums {
 public:
  virtual ~BoundedSums() = default;
  // For each instant of the chunk (flagging those it cannot give), an interval, centre
  // ± radius, that holds the Number the aggregation gives there: a NaN centre (and a
  // zero radius) where that Number is NaN, an infinite radius where nothing is known.
  virtual void bounds(const ColumnChunk& chunk, std::span<double> centre, std::span<double> radius) = 0;
  // The Numbers at the instants where `wanted` is set, over the windows of the latest
  // bounds().
  virtual void exact_at(const ColumnChunk& chunk, std::span<const uint8_t> wanted, std::span<Number> out) = 0;
};

class NumberColumn {
 public:
  virtual ~NumberColumn() = default;
  // This node as bounded sums, where it is one.
  virtual BoundedSums* bounded_sums() { return nullptr; }
  // The values at the chunk's instants; those at flagged instants mean nothing.
  virtual void evaluate(const ColumnChunk& chunk, std::span<Number> out) = 0;
  // For the float output: as evaluate, in doubles. An aggregation gives the doubles it
  // computes before they become Numbers, a literal its value, and +, -, * and / over
  // such nodes compute in float64 on their operands as Numbers read them (see
  // through_number), so a result may differ from the float of the exact one by the
  // roundings of the operations. False (and nothing written) for any other node.
  virtual bool evaluate_doubles(const ColumnChunk& chunk, std::span<double> out) { return false; }
  // Whether evaluate_doubles gives values; known before any chunk is evaluated.
  virtual bool gives_doubles() const { return false; }
};

class ConditionColumn {
 public:
  virtual ~ConditionColumn() = default;
  virtual void evaluate(const ColumnChunk& chunk, std::span<uint8_t> out) = 0;
};

// The tree as columns, or nullptr when it nests too deeply to be worth it (the
// per-instant evaluator then reports its own limits).
std::unique_ptr<NumberColumn> number_column(const NumExpr& tree, const ColumnSetting& setting);
std::unique_ptr<ConditionColumn> condition_column(const BoolExpr& tree, const ColumnSetting& setting);

// What Number::from_double(value).to_double() gives, without building the Number where
// that changes nothing within a relative 1e-15: NaN for what has no Number, and
// magnitudes so small that 28 decimals round them taking the exact path.
inline double through_number(double value) {
  const double magnitude = value < 0 ? -value : value;
  if (!(magnitude < 0x1p96)) return std::numeric_limits<double>::quiet_NaN();  // NaN, infinities, past 96 bits
  // From 2^-20 up, the 28 decimals a Number keeps change a value by at most 1e-22 of it.
  if (magnitude >= 0x1p-20 || magnitude == 0) return value;
  return Number::from_double(value).to_double();
}

}  // namespace vorelm
