#include "eval/column_evaluator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "eval/evaluator.h"
#include "eval/metric_functions.h"
#include "eval/scalar_functions.h"
#include "eval/sliding_window.h"
#include "eval/window_sums.h"

namespace vorelm {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Far below the evaluator's nesting limit, so that no node compiled into a column could
// reach it; deeper trees are left to the per-instant evaluator.
constexpr uint32_t kMaxColumnDepth = 64;

// The context's times set to instant i, as the per-instant evaluator sets them.
void move_context(const ColumnSetting& setting, size_t i) {
  setting.context.current_time = setting.times.instants[i];
  setting.context.last_update_time = setting.times.last_update_at(i);
}

// ---- leaves -------------------------------------------------------------------------------

class LiteralColumn final : public NumberColumn {
 public:
  explicit LiteralColumn(Number value) : value_(value) {}
  void evaluate(const ColumnChunk& chunk, std::span<Number> out) override {
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(chunk.size), value_);
  }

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
      // Ctrl-C is checked between chunks. A check in here would take the signal where only
      // a flag follows, and the evaluation of the flagged instant would not see it again.
      context.interruption = InterruptionPoll{};
      LocalVariables locals;
      Result<Number> value = evaluate_number(node_, context, locals);
      context.depth = 0;
      if (value) out[j] = *value;
      else chunk.flagged[j] = 1;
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

 private:
  std::unique_ptr<NumberColumn> left_;
  std::unique_ptr<NumberColumn> right_;
  std::vector<Number> right_values_;
};

struct AddOp {
  Number operator()(const Number& a, const Number& b) const { return a + b; }
};
struct SubOp {
  Number operator()(const Number& a, const Number& b) const { return a - b; }
};
struct MulOp {
  Number operator()(const Number& a, const Number& b) const { return a * b; }
};
struct DivOp {
  Number operator()(const Number& a, const Number& b) const { return a / b; }
};
struct PowOp {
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

// ---- aggregations -------------------------------------------------------------------------

// A window bound at each instant. The current time shifted by whole seconds is computed
// here; every other bound through the evaluator's resolution, once when it is the same
// at every instant.
class BoundColumn {
 public:
  BoundColumn(const BoundExpr& bound, const ColumnSetting& setting) : bound_(bound), setting_(setting) {
    if (std::holds_alternative<BoundExpr::CurrentTime>(bound.value)) {
      kind_ = Kind::Shifted;
    } else if (const auto* delayed = std::get_if<BoundExpr::DelayedCurrentTime>(&bound.value)) {
      static constexpr int64_t kMinutesPerUnit[] = {10'080, 1'440, 60, 1};
      const __int128 seconds =
          static_cast<__int128>(delayed->duration.count()) * kMinutesPerUnit[delayed->duration.value.index()] * 60;
      // A shift too large for the quick path still gets the evaluator's answer.
      if (seconds > -(__int128(1) << 62) && seconds < (__int128(1) << 62)) {
        kind_ = Kind::Shifted;
        shift_ = static_cast<int64_t>(seconds);
      }
    } else if (std::holds_alternative<BoundExpr::ExactTime>(bound.value) || setting.times.last_update_times.size() == 1) {
      // Neither reads the current time; a last update given once is that of every instant.
      kind_ = Kind::Constant;
      if (!setting.times.last_update_times.empty()) setting.context.last_update_time = setting.times.last_update_times[0];
      Result<UtcInstant> instant = resolve_bound(bound, setting.context);
      if (instant) constant_ = *instant;
    }
  }

  // Whether the bound is the current time itself.
  bool is_now() const { return kind_ == Kind::Shifted && shift_ == 0; }

  // Sets `out` to the bound at instant i; false where its resolution fails.
  bool at(size_t i, UtcInstant& out) const {
    switch (kind_) {
      case Kind::Shifted: {
        const UtcInstant instant = setting_.times.instants[i];
        out.nanos = instant.nanos;
        if (!__builtin_sub_overflow(instant.seconds, shift_, &out.seconds)) return true;
        break;
      }
      case Kind::Constant:
        if (constant_) out = *constant_;
        return constant_.has_value();
      case Kind::Other:
        break;
    }
    move_context(setting_, i);
    Result<UtcInstant> instant = resolve_bound(bound_, setting_.context);
    if (instant) out = *instant;
    return instant.has_value();
  }

 private:
  enum class Kind : uint8_t { Shifted, Constant, Other };
  const BoundExpr& bound_;
  ColumnSetting setting_;
  Kind kind_ = Kind::Other;
  int64_t shift_ = 0;
  std::optional<UtcInstant> constant_;
};

// A plain series function over a window of a recorded series (mapped or not), whose
// points' times and values are `times` and `values`.
template <class Time>
class AggregationColumn final : public NumberColumn {
 public:
  AggregationColumn(const RecordedEntry& entry, std::span<const Time> times, std::span<const double> values,
                    const SeriesFunction& function, const Window& window, const ColumnSetting& setting)
      : entry_(entry),
        times_(times),
        values_(values),
        function_(function),
        begin_(window.begin, setting),
        end_(window.end, setting),
        setting_(setting),
        sliding_(sliding_kind(function, setting.source.sliding_sums())),
        sums_(sliding_ == Sliding::None && (function.name == "sum" || function.name == "mean")),
        mean_(function.name == "mean"),
        windows_(setting.capacity),
        doubles_(setting.capacity) {}

  bool evaluate_doubles(const ColumnChunk& chunk, std::span<double> out) override {
    const std::span<const Time> times = times_;
    const std::span<const double> values = values_;
    for (size_t j = 0; j < chunk.size; ++j) {
      windows_[j] = IndexWindow{};
      if (chunk.flagged[j]) continue;
      const size_t i = chunk.first + j;
      count_ = seek(times, count_, setting_.times.instants[i], true);
      if (count_ != checked_count_) {
        checked_count_ = count_;
        cut_readable_ = count_ > 0 && entry_.check_series_cut(count_).has_value();
      }
      UtcInstant begin_time;
      UtcInstant end_time;
      if (!cut_readable_ || !begin_.at(i, begin_time) || !end_.at(i, end_time)) {
        chunk.flagged[j] = 1;
        continue;
      }
      // The hints stay those of the whole series; the window is that of the cut. A window
      // that ends now ends with the cut.
      begin_hint_ = seek(times, begin_hint_, begin_time, false);
      end_hint_ = end_.is_now() ? count_ : seek(times, end_hint_, end_time, true);
      const size_t begin = std::min(begin_hint_, count_);
      const size_t end = std::max(begin, std::min(end_hint_, count_));
      windows_[j] = IndexWindow{begin, end};
      if (!sums_ && sliding_ == Sliding::None) out[j] = function_.values_kernel(values.subspan(begin, end - begin));
    }
    if (sliding_ != Sliding::None) {
      window_.slide_all(values, std::span<const IndexWindow>(windows_).first(chunk.size), chunk.flagged,
                        out.first(chunk.size), sliding_);
    }
    if (sums_) {
      ordered_window_sums(values, std::span<const IndexWindow>(windows_).first(chunk.size), out.first(chunk.size));
      if (mean_) {
        for (size_t j = 0; j < chunk.size; ++j) {
          const size_t size = windows_[j].end - windows_[j].begin;
          out[j] = size == 0 ? kNaN : out[j] / static_cast<double>(size);
        }
      }
    }
    return true;
  }

  void evaluate(const ColumnChunk& chunk, std::span<Number> out) override {
    evaluate_doubles(chunk, doubles_);
    for (size_t j = 0; j < chunk.size; ++j) out[j] = Number::from_double(doubles_[j]);
  }

 private:
  const RecordedEntry& entry_;
  std::span<const Time> times_;
  std::span<const double> values_;
  SeriesFunction function_;
  BoundColumn begin_;
  BoundColumn end_;
  ColumnSetting setting_;
  Sliding sliding_;
  bool sums_;  // ordered sums, side by side
  bool mean_;
  size_t count_ = 0;  // the cut at the latest instant
  size_t checked_count_ = SIZE_MAX;  // the cut whose series read was last checked
  bool cut_readable_ = false;
  size_t begin_hint_ = 0;
  size_t end_hint_ = 0;
  SlidingWindow window_;
  std::vector<IndexWindow> windows_;
  std::vector<double> doubles_;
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
      return std::make_unique<AggregationColumn<uint32_t>>(**entry, view->times, (*entry)->values(), *function,
                                                           alt.window, setting_);
    }
    Result<const TimeSeries*> series = setting_.source.mapped(**entry, mapping);
    if (!series) return per_instant(node, depth);
    return std::make_unique<AggregationColumn<UtcInstant>>(**entry, (*series)->times(), (*series)->values(),
                                                           *function, alt.window, setting_);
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

template <class Kind>
class ComparisonColumn final : public ConditionColumn {
 public:
  ComparisonColumn(std::unique_ptr<NumberColumn> left, std::unique_ptr<NumberColumn> right, size_t capacity)
      : left_(std::move(left)), right_(std::move(right)), left_values_(capacity), right_values_(capacity) {}
  void evaluate(const ColumnChunk& chunk, std::span<uint8_t> out) override {
    left_->evaluate(chunk, left_values_);
    right_->evaluate(chunk, right_values_);
    for (size_t j = 0; j < chunk.size; ++j) {
      // Empty when either side is NaN: every comparison is then false, except Ne.
      const std::optional<std::weak_ordering> order = Number::compare(left_values_[j], right_values_[j]);
      bool holds;
      if constexpr (std::is_same_v<Kind, BoolExpr::Ne>) {
        holds = !order || *order != 0;
      } else if constexpr (std::is_same_v<Kind, BoolExpr::Eq>) {
        holds = order && *order == 0;
      } else if constexpr (std::is_same_v<Kind, BoolExpr::Lt>) {
        holds = order && *order < 0;
      } else if constexpr (std::is_same_v<Kind, BoolExpr::Le>) {
        holds = order && *order <= 0;
      } else if constexpr (std::is_same_v<Kind, BoolExpr::Gt>) {
        holds = order && *order > 0;
      } else {
        holds = order && *order >= 0;
      }
      out[j] = holds ? 1 : 0;
    }
  }

 private:
  std::unique_ptr<NumberColumn> left_;
  std::unique_ptr<NumberColumn> right_;
  std::vector<Number> left_values_;
  std::vector<Number> right_values_;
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
