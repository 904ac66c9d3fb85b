#include "eval/column_evaluator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "eval/column_aggregation.h"
#include "eval/evaluator.h"
#include "eval/metric_functions.h"
#include "eval/scalar_functions.h"
#include "eval/sliding_window.h"

namespace vorelm {

namespace {

// Far below the evaluator's nesting limit, so that no node compiled into a column could
// reach it; deeper trees are left to the per-instant evaluator.
constexpr uint32_t kMaxColumnDepth = 64;

// ---- leaves -------------------------------------------------------------------------------

class LiteralColumn final : public NumberColumn {
 public:
  explicit LiteralColumn(Number value) : value_(value) {}
  void evaluate(const ColumnChunk& chunk, std::span<Number> out) override {
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(chunk.size), value_);
  }
  bool evaluate_doubles(const ColumnChunk& chunk, std::span<double> out) override {
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(chunk.size), value_.to_double());
    return true;
  }
  bool gives_doubles() const override { return true; }

 private:
  Number value_;
};

// A node whose evaluation fails at every instant (a field whose entry cannot be read).
class FailingColumn final : public NumberColumn {
 public:
  void evaluate(const ColumnChunk& chunk, std::span<Number>) override {
    std::fill(chunk.flagged.begin(), chunk.flagged.begin() + static_cast<std::ptrdiff_t>(chunk.size), 1);
  }
};

// A node the columns do not cover, evaluated by the evaluator at each instant that is
// not flagged yet, at its own depth in the tree so that the nesting limit falls where
// it falls for the whole tree.
class PerInstantColumn final : public NumberColumn {
 public:
  PerInstantColumn(const NumExpr& node, uint32_t depth, const ColumnSetting& setting)
      : node_(node), depth_(depth), setting_(setting) {}

  void evaluate(const ColumnChunk& chunk, std::span<Number> out) override {
    EvaluationContext& context = setting_.context;
    for (size_t j = 0; j < chunk.size; ++j) {
      if (chunk.flagged[j]) continue;
      const size_t i = chunk.first + j;
      move_context(setting_, i);
      setting_.source.move_to(setting_.times.instants[i]);
      context.depth = depth_ - 1;
      // Ctrl-C is checked between chunks, and here by a node that runs long; one taken
      // here ends the replay (a flag would lose it: the signal is taken once).
      context.interruption = InterruptionPoll{};
      LocalVariables locals;
      Result<Number> value = evaluate_number(node_, context, locals);
      context.depth = 0;
      if (value) {
        out[j] = *value;
      } else if (context.interruption.interrupted() && setting_.interrupted != nullptr) {
        *setting_.interrupted = ReplayFailure{i, std::move(value).error()};
        std::fill(chunk.flagged.begin() + static_cast<std::ptrdiff_t>(j),
                  chunk.flagged.begin() + static_cast<std::ptrdiff_t>(chunk.size), 1);
        return;
      } else {
        chunk.flagged[j] = 1;
      }
    }
  }

 private:
  const NumExpr& node_;
  uint32_t depth_;
  ColumnSetting setting_;
};

// The current time or the last update, in years since the start date.
class ContextFieldColumn final : public NumberColumn {
 public:
  ContextFieldColumn(const SimulationField& field, const ColumnSetting& setting) : field_(field), setting_(setting) {}
  void evaluate(const ColumnChunk& chunk, std::span<Number> out) override {
    for (size_t j = 0; j < chunk.size; ++j) {
      move_context(setting_, chunk.first + j);
      out[j] = *context_field_value(field_, setting_.context);
    }
  }

 private:
  const SimulationField& field_;
  ColumnSetting setting_;
};

// An instant read of a recorded entry: its last point at or before each instant. `Time`
// is how the entry holds its points' times (see RecordedEntry::recorded_view).
template <class Time>
class RecordedColumn final : public NumberColumn {
 public:
  RecordedColumn(const RecordedEntry& entry, std::span<const Time> times, const ColumnSetting& setting)
      : entry_(entry), times_(times), setting_(setting) {
    if constexpr (std::is_same_v<Time, uint32_t>) view_ = *entry.recorded_view();
  }
  void evaluate(const ColumnChunk& chunk, std::span<Number> out) override {
    const std::span<const Time> times = times_;
    for (size_t j = 0; j < chunk.size; ++j) {
      count_ = seek(times, count_, setting_.times.instants[chunk.first + j], true);
      if (count_ == 0) {
        chunk.flagged[j] = 1;
        continue;
      }
      if constexpr (std::is_same_v<Time, uint32_t>) {
        // A recorded view's point, read as the view's exact value is read.
        out[j] = Number::from_optional(Decimal::from_int64_scaled(view_.values[count_ - 1], view_.decimals));
        continue;
      }
      // Neighbouring instants mostly read the same point.
      if (count_ != cached_count_) {
        Result<Number> value = entry_.exact_value(count_ - 1);
        cached_ = value ? std::optional<Number>(*value) : std::nullopt;
        cached_count_ = count_;
      }
      if (cached_) out[j] = *cached_;
      else chunk.flagged[j] = 1;
    }
  }

 private:
  const RecordedEntry& entry_;
  std::span<const Time> times_;
  RecordedSeriesView view_;  // for uint32 times: the entry's recorded view
  ColumnSetting setting_;
  size_t count_ = 0;
  size_t cached_count_ = 0;
  std::optional<Number> cached_;
};

// ---- operations ---------------------------------------------------------------------------

template <class Op>
class BinaryColumn final : public NumberColumn {
 public:
  BinaryColumn(std::unique_ptr<NumberColumn> left, std::unique_ptr<NumberColumn> right, size_t capacity)
      : left_(std::move(left)), right_(std::move(right)), right_values_(capacity) {}
  void evaluate(const ColumnChunk& chunk, std::span<Number> out) override {
    left_->evaluate(chunk, out);
    right_->evaluate(chunk, right_values_);
    const Op op;
    for (size_t j = 0; j < chunk.size; ++j) out[j] = op(out[j], right_values_[j]);
  }
  bool gives_doubles() const override {
    return Op::kInDoubles && left_->gives_doubles() && right_->gives_doubles();
  }
  // An operand that has no Number (NaN, infinite, past 96 bits) is NaN here as there;
  // so is a result that has none, once through_number reads it.
  bool evaluate_doubles(const ColumnChunk& chunk, std::span<double> out) override {
    if constexpr (Op::kInDoubles) {
      if (!gives_doubles()) return false;
      if (right_doubles_.size() < chunk.size) right_doubles_.resize(right_values_.size());
      left_->evaluate_doubles(chunk, out);
      right_->evaluate_doubles(chunk, right_doubles_);
      const Op op;
      for (size_t j = 0; j < chunk.size; ++j) out[j] = op(through_number(out[j]), through_number(right_doubles_[j]));
      return true;
    } else {
      return false;
    }
  }

 private:
  std::unique_ptr<NumberColumn> left_;
  std::unique_ptr<NumberColumn> right_;
  std::vector<Number> right_values_;
  std::vector<double> right_doubles_;  // sized on first use: the exact output never needs it
};

// Each operation as Numbers compute it and, where float64 gives the same result up to
// its own rounding, as doubles (division by zero is NaN for a Number, and through_number
// turns the infinity float64 gives into NaN).
struct AddOp {
  static constexpr bool kInDoubles = true;
  Number operator()(const Number& a, const Number& b) const { return a + b; }
  double operator()(double a, double b) const { return a + b; }
};
struct SubOp {
  static constexpr bool kInDoubles = true;
  Number operator()(const Number& a, const Number& b) const { return a - b; }
  double operator()(double a, double b) const { return a - b; }
};
struct MulOp {
  static constexpr bool kInDoubles = true;
  Number operator()(const Number& a, const Number& b) const { return a * b; }
  double operator()(double a, double b) const { return a * b; }
};
struct DivOp {
  static constexpr bool kInDoubles = true;
  Number operator()(const Number& a, const Number& b) const { return a / b; }
  double operator()(double a, double b) const { return a / b; }
};
struct PowOp {
  static constexpr bool kInDoubles = false;
  Number operator()(const Number& a, const Number& b) const { return a.pow(b); }
};

// A built-in scalar function of its arguments' columns.
class CallColumn final : public NumberColumn {
 public:
  CallColumn(ScalarFunction function, std::vector<std::unique_ptr<NumberColumn>> arguments, size_t capacity)
      : function_(function), arguments_(std::move(arguments)), row_(arguments_.size()) {
    for (size_t a = 0; a < arguments_.size(); ++a) values_.emplace_back(capacity);
  }
  void evaluate(const ColumnChunk& chunk, std::span<Number> out) override {
    for (size_t a = 0; a < arguments_.size(); ++a) arguments_[a]->evaluate(chunk, values_[a]);
    for (size_t j = 0; j < chunk.size; ++j) {
      for (size_t a = 0; a < arguments_.size(); ++a) row_[a] = values_[a][j];
      out[j] = function_(row_);
    }
  }

 private:
  ScalarFunction function_;
  std::vector<std::unique_ptr<NumberColumn>> arguments_;
  std::vector<std::vector<Number>> values_;
  std::vector<Number> row_;
};

// ---- building -----------------------------------------------------------------------------

class Builder {
 public:
  explicit Builder(const ColumnSetting& setting) : setting_(setting) {}

  std::unique_ptr<NumberColumn> number(const NumExpr& node, uint32_t depth) {
    if (depth > kMaxColumnDepth) {
      too_deep_ = true;
      return nullptr;
    }
    return std::visit(
        [&](const auto& alt) -> std::unique_ptr<NumberColumn> {
          using T = std::decay_t<decltype(alt)>;
          if constexpr (std::is_same_v<T, NumExpr::Literal>) {
            return std::make_unique<LiteralColumn>(alt.value);
          } else if constexpr (std::is_same_v<T, NumExpr::Identifier>) {
            return identifier(node, alt, depth);
          } else if constexpr (std::is_same_v<T, NumExpr::Add>) {
            return binary<AddOp>(*alt.left, *alt.right, depth);
          } else if constexpr (std::is_same_v<T, NumExpr::Sub>) {
            return binary<SubOp>(*alt.left, *alt.right, depth);
          } else if constexpr (std::is_same_v<T, NumExpr::Mul>) {
            return binary<MulOp>(*alt.left, *alt.right, depth);
          } else if constexpr (std::is_same_v<T, NumExpr::Div>) {
            return binary<DivOp>(*alt.left, *alt.right, depth);
          } else if constexpr (std::is_same_v<T, NumExpr::Pow>) {
            return binary<PowOp>(*alt.base, *alt.exponent, depth);
          } else if constexpr (std::is_same_v<T, NumExpr::Call>) {
            return call(node, alt, depth);
          } else {
            return aggregation(node, alt, depth);
          }
        },
        node.value);
  }

  std::unique_ptr<ConditionColumn> condition(const BoolExpr& node, uint32_t depth);

  bool too_deep() const { return too_deep_; }

 private:
  std::unique_ptr<NumberColumn> per_instant(const NumExpr& node, uint32_t depth) {
    return std::make_unique<PerInstantColumn>(node, depth, setting_);
  }

  std::unique_ptr<NumberColumn> identifier(const NumExpr& node, const NumExpr::Identifier& alt, uint32_t depth) {
    const auto* field = std::get_if<Identifier::Field>(&alt.identifier.value);
    if (field == nullptr) return per_instant(node, depth);
    if (context_field_value(field->field, setting_.context)) {
      return std::make_unique<ContextFieldColumn>(field->field, setting_);
    }
    std::string key;
    Result<FieldRef> ref = field_ref(field->field, setting_.context, key);
    if (!ref) return per_instant(node, depth);
    const ReplayEntry& entry = setting_.source.instant_entry(*ref);
    if (entry.error) return std::make_unique<FailingColumn>();
    if (entry.plain) return std::make_unique<LiteralColumn>(*entry.plain);
    if (std::optional<RecordedSeriesView> view = entry.recorded->recorded_view())
      return std::make_unique<RecordedColumn<uint32_t>>(*entry.recorded, view->times, setting_);
    return std::make_unique<RecordedColumn<UtcInstant>>(*entry.recorded, entry.recorded->points().times(), setting_);
  }

  template <class Op>
  std::unique_ptr<NumberColumn> binary(const NumExpr& left, const NumExpr& right, uint32_t depth) {
    auto a = number(left, depth + 1);
    auto b = number(right, depth + 1);
    if (!a || !b) return nullptr;
    return std::make_unique<BinaryColumn<Op>>(std::move(a), std::move(b), setting_.capacity);
  }

  std::unique_ptr<NumberColumn> call(const NumExpr& node, const NumExpr::Call& alt, uint32_t depth) {
    const BuiltinScalarFunction* builtin = find_scalar_function(alt.name, alt.args.size());
    if (builtin == nullptr) return per_instant(node, depth);
    std::vector<std::unique_ptr<NumberColumn>> arguments;
    for (const NumExpr& argument : alt.args) {
      arguments.push_back(number(argument, depth + 1));
      if (!arguments.back()) return nullptr;
    }
    return std::make_unique<CallColumn>(builtin->function, std::move(arguments), setting_.capacity);
  }

  // Anything short of a plain function of a readable recorded series is left to the
  // evaluator at each instant, which also gives such an aggregation's errors.
  std::unique_ptr<NumberColumn> aggregation(const NumExpr& node, const NumExpr::Aggregation& alt, uint32_t depth) {
    Result<SeriesFunction> function = lookup_series_function(alt.function);
    if (!function || function->daily) return per_instant(node, depth);
    ScalarFunction mapping = nullptr;
    if (const auto* call = std::get_if<VecExpr::Call1>(&alt.series->value)) {
      Result<BuiltinScalarFunction> builtin = lookup_scalar_function(call->name, 1);
      if (!builtin) return per_instant(node, depth);
      mapping = builtin->function;
    }
    const auto* field = std::get_if<Identifier::Field>(&alt.series->series_identifier().value);
    if (field == nullptr) return per_instant(node, depth);
    std::string key;
    Result<FieldRef> ref = field_ref(field->field, setting_.context, key);
    if (!ref) return per_instant(node, depth);
    Result<const RecordedEntry*> entry = setting_.source.recorded_for_series(*ref);
    if (!entry) return per_instant(node, depth);
    std::optional<RecordedSeriesView> view = (*entry)->recorded_view();
    if (mapping == nullptr && view) {
      return aggregation_column(**entry, view->times, (*entry)->values(), *function, alt.window, setting_);
    }
    Result<const TimeSeries*> series = setting_.source.mapped(**entry, mapping);
    if (!series) return per_instant(node, depth);
    return aggregation_column(**entry, (*series)->times(), (*series)->values(), *function, alt.window, setting_);
  }

  ColumnSetting setting_;
  bool too_deep_ = false;
};

// ---- conditions ---------------------------------------------------------------------------

class BoolLiteralColumn final : public ConditionColumn {
 public:
  explicit BoolLiteralColumn(bool value) : value_(value) {}
  void evaluate(const ColumnChunk& chunk, std::span<uint8_t> out) override {
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(chunk.size), value_ ? 1 : 0);
  }

 private:
  bool value_;
};

// Whether the comparison `Kind` holds for an order (empty when either side is NaN: every
// comparison is then false, except Ne).
template <class Kind>
bool holds(std::optional<std::weak_ordering> order) {
  if constexpr (std::is_same_v<Kind, BoolExpr::Ne>) {
    return !order || *order != 0;
  } else if constexpr (std::is_same_v<Kind, BoolExpr::Eq>) {
    return order && *order == 0;
  } else if constexpr (std::is_same_v<Kind, BoolExpr::Lt>) {
    return order && *order < 0;
  } else if constexpr (std::is_same_v<Kind, BoolExpr::Le>) {
    return order && *order <= 0;
  } else if constexpr (std::is_same_v<Kind, BoolExpr::Gt>) {
    return order && *order > 0;
  } else {
    return order && *order >= 0;
  }
}

// The order of a Number known to lie within radius of centre against `v`, where the
// interval settles it: nullopt where it does not (equality never does).
std::optional<std::optional<std::weak_ordering>> settled_order(double centre, double radius, const Number& v) {
  using Order = std::optional<std::weak_ordering>;
  if (v.is_nan()) return Order{};
  if (!(radius < std::numeric_limits<double>::infinity())) return std::nullopt;
  if (std::isnan(centre)) return Order{};
  const double value = v.to_double();
  // A Number's double is within a few units in the last place of it.
  const double slack = 64 * 0x1p-53 * std::fabs(value);
  if (centre - radius > value + slack) return Order{std::weak_ordering::greater};
  if (centre + radius < value - slack) return Order{std::weak_ordering::less};
  return std::nullopt;
}

template <class Kind>
class ComparisonColumn final : public ConditionColumn {
 public:
  ComparisonColumn(std::unique_ptr<NumberColumn> left, std::unique_ptr<NumberColumn> right, size_t capacity)
      : left_(std::move(left)), right_(std::move(right)), left_values_(capacity), right_values_(capacity) {
    // A sum or mean compared with anything is settled by its bounds where they suffice.
    bounded_ = left_->bounded_sums();
    bounded_left_ = bounded_ != nullptr;
    if (!bounded_) bounded_ = right_->bounded_sums();
    if (bounded_) {
      centre_.resize(capacity);
      radius_.resize(capacity);
      wanted_.resize(capacity);
    }
  }

  void evaluate(const ColumnChunk& chunk, std::span<uint8_t> out) override {
    if (bounded_) return evaluate_bounded(chunk, out);
    left_->evaluate(chunk, left_values_);
    right_->evaluate(chunk, right_values_);
    for (size_t j = 0; j < chunk.size; ++j)
      out[j] = holds<Kind>(Number::compare(left_values_[j], right_values_[j])) ? 1 : 0;
  }

 private:
  void evaluate_bounded(const ColumnChunk& chunk, std::span<uint8_t> out) {
    std::vector<Number>& exact = bounded_left_ ? left_values_ : right_values_;
    std::vector<Number>& other = bounded_left_ ? right_values_ : left_values_;
    (bounded_left_ ? right_ : left_)->evaluate(chunk, other);
    bounded_->bounds(chunk, centre_, radius_);
    bool unsettled = false;
    for (size_t j = 0; j < chunk.size; ++j) {
      wanted_[j] = 0;
      if (chunk.flagged[j]) continue;
      const auto order = settled_order(centre_[j], radius_[j], other[j]);
      if (!order) {
        wanted_[j] = 1;
        unsettled = true;
        continue;
      }
      // The settled order is the bounded side's against the other.
      const std::optional<std::weak_ordering> left_order = !*order || bounded_left_ ? *order : 0 <=> **order;
      out[j] = holds<Kind>(left_order) ? 1 : 0;
    }
    if (!unsettled) return;
    bounded_->exact_at(chunk, wanted_, exact);
    for (size_t j = 0; j < chunk.size; ++j)
      if (wanted_[j]) out[j] = holds<Kind>(Number::compare(left_values_[j], right_values_[j])) ? 1 : 0;
  }

  std::unique_ptr<NumberColumn> left_;
  std::unique_ptr<NumberColumn> right_;
  std::vector<Number> left_values_;
  std::vector<Number> right_values_;
  BoundedSums* bounded_ = nullptr;
  bool bounded_left_ = false;
  std::vector<double> centre_;
  std::vector<double> radius_;
  std::vector<uint8_t> wanted_;
};

// AND and OR. Both sides are computed at every instant: where the evaluator would not
// look at the right side, a failure there only flags the instant for it to settle.
template <bool kAnd>
class LogicColumn final : public ConditionColumn {
 public:
  LogicColumn(std::unique_ptr<ConditionColumn> left, std::unique_ptr<ConditionColumn> right, size_t capacity)
      : left_(std::move(left)), right_(std::move(right)), right_values_(capacity) {}
  void evaluate(const ColumnChunk& chunk, std::span<uint8_t> out) override {
    left_->evaluate(chunk, out);
    right_->evaluate(chunk, right_values_);
    for (size_t j = 0; j < chunk.size; ++j) out[j] = kAnd ? (out[j] & right_values_[j]) : (out[j] | right_values_[j]);
  }

 private:
  std::unique_ptr<ConditionColumn> left_;
  std::unique_ptr<ConditionColumn> right_;
  std::vector<uint8_t> right_values_;
};

class NotColumn final : public ConditionColumn {
 public:
  explicit NotColumn(std::unique_ptr<ConditionColumn> operand) : operand_(std::move(operand)) {}
  void evaluate(const ColumnChunk& chunk, std::span<uint8_t> out) override {
    operand_->evaluate(chunk, out);
    for (size_t j = 0; j < chunk.size; ++j) out[j] ^= 1;
  }

 private:
  std::unique_ptr<ConditionColumn> operand_;
};

std::unique_ptr<ConditionColumn> Builder::condition(const BoolExpr& node, uint32_t depth) {
  if (depth > kMaxColumnDepth) {
    too_deep_ = true;
    return nullptr;
  }
  return std::visit(
      [&](const auto& alt) -> std::unique_ptr<ConditionColumn> {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, BoolExpr::Literal>) {
          return std::make_unique<BoolLiteralColumn>(alt.value);
        } else if constexpr (std::is_same_v<T, BoolExpr::Not>) {
          auto operand = condition(*alt.operand, depth + 1);
          if (!operand) return nullptr;
          return std::make_unique<NotColumn>(std::move(operand));
        } else if constexpr (std::is_same_v<T, BoolExpr::And> || std::is_same_v<T, BoolExpr::Or>) {
          auto left = condition(*alt.left, depth + 1);
          auto right = condition(*alt.right, depth + 1);
          if (!left || !right) return nullptr;
          return std::make_unique<LogicColumn<std::is_same_v<T, BoolExpr::And>>>(std::move(left), std::move(right),
                                                                                 setting_.capacity);
        } else {
          auto left = number(alt.left, depth + 1);
          auto right = number(alt.right, depth + 1);
          if (!left || !right) return nullptr;
          return std::make_unique<ComparisonColumn<T>>(std::move(left), std::move(right), setting_.capacity);
        }
      },
      node.value);
}

}  // namespace

std::unique_ptr<NumberColumn> number_column(const NumExpr& tree, const ColumnSetting& setting) {
  Builder builder(setting);
  auto column = builder.number(tree, 1);
  if (builder.too_deep()) return nullptr;
  return column;
}

std::unique_ptr<ConditionColumn> condition_column(const BoolExpr& tree, const ColumnSetting& setting) {
  Builder builder(setting);
  auto column = builder.condition(tree, 1);
  if (builder.too_deep()) return nullptr;
  return column;
}

}  // namespace vorelm
