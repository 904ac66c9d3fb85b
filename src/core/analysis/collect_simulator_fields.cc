/*
 * Walks a checked tree, then the bodies of the custom functions its calls reach, and records each
 * simulator field read. For each field it keeps a set of aggregation windows (empty for an instant
 * read), a FieldReach of how far back it is read, and every occurrence by address. Each collect
 * call walks the tree first and then drains a queue of reached functions, so each body is walked
 * once, after the tree and not from inside it. The free functions run a fresh collector and
 * reshape its results into slot tables, key texts with series flags, look-backs and window texts.
 * Keys come from the registry's field_name, the only step here that can fail.
 */
#include "analysis/collect_simulator_fields.h"

#include <string_view>
#include <type_traits>

#include "analysis/check_and_promote.h"
#include "eval/metric_functions.h"
#include "eval/scalar_functions.h"
#include "language/tree_children.h"
#include "fields/builtin/global_field_parser.h"
#include "language/debug_text.h"
#include "params/sealed_parameters.h"
#include "support/logging.h"

namespace vorelm {

namespace {

constexpr std::string_view kLogTarget = "vorelm_core::analysis::collect_simulator_fields";

// The current time and the last-update time reach evaluation as arguments, not as data.
bool is_global_field(const SimulationField& field) { return field.field().as<GlobalField>() != nullptr; }

// Checking must already have turned an aggregation's series into a Field; a Local or Unchecked
// identifier here is an internal failure, not a user error.
const SimulationField& resolved_field(const Identifier& identifier) {
  const auto* field = std::get_if<Identifier::Field>(&identifier.value);
  if (field == nullptr) internal_failure("Aggregated series must be a resolved simulator field");
  return field->field;
}

}  // namespace

// Global fields are dropped before anything is recorded, so they appear in no map, no reach and no
// occurrence list.
void CollectSimulatorFields::add_field(const SimulationField& field, const Window* window, bool whole) {
  if (is_global_field(field)) return;
  occurrences_.push_back(&field);
  // Indexing creates the entry even when no window follows, which is how a field read only as an
  // instant value ends up with an empty window set.
  Windows& windows = fields_[field];
  FieldReach& reach = reaches_[field];
  if (window != nullptr) {
    windows.insert(*window);
    reach.add_window_start(window->begin);
    // Across occurrences `whole` only ever goes from false to true, so one daily aggregation marks
    // the field for good.
    reach.whole = reach.whole || whole;
  } else {
    reach.current = true;
  }
}

// A Field is an instant read, with no window; an Unchecked identifier means the tree skipped
// check_and_promote, which collecting requires.
void CollectSimulatorFields::walk_identifier(const Identifier& identifier) {
  if (const auto* field = std::get_if<Identifier::Field>(&identifier.value)) {
    add_field(field->field, nullptr);
  } else if (std::holds_alternative<Identifier::Unchecked>(identifier.value)) {
    internal_failure("Unchecked identifier met while collecting simulator fields");
  }
  // A local variable reads no data.
}

void CollectSimulatorFields::walk_call(const NumExpr::Call& call) {
  // Arguments are walked before the callee is looked up, so fields read in the arguments of a
  // scalar built-in are collected too.
  for (const NumExpr& argument : call.args) walk(argument);
  // The scalar built-in lookup, by name and argument count, comes first: when it matches, no
  // custom function is followed.
  if (find_scalar_function(call.name, call.args.size()) != nullptr) return;
  const CustomFunction* function = parameters_.find_custom_function(call.name, call.args.size());
  // A name that is neither was rejected by checking.
  if (function == nullptr) return;
  // Bodies are walked after the current tree rather than from inside it, so the stack
  // depth stays that of one tree however long the chain of calls is.
  if (visited_functions_.insert(function->name).second) pending_functions_.push_back(function);
}

void CollectSimulatorFields::walk(const NumExpr& expr) {
  std::visit(
      [this](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, NumExpr::Identifier>) {
          walk_identifier(node.identifier);
        } else if constexpr (std::is_same_v<T, NumExpr::Call>) {
          walk_call(node);
        } else if constexpr (std::is_same_v<T, NumExpr::Aggregation>) {
          // A daily function resamples the whole series, whatever its window.
          const Result<SeriesFunction> function = lookup_series_function(node.function);
          // An aggregation name that is not found also counts as whole. For example a daily
          // function over a one-hour window still sets `whole`, while a non-daily one only moves
          // the window start.
          add_field(resolved_field(node.series->series_identifier()), &node.window, !function || function->daily);
        } else {
          // Every other node kind only recurses into its numeric children, which reads nothing
          // itself.
          for_each_child(node, [this](const NumExpr& child) { walk(child); });
        }
      },
      expr.value);
}

void CollectSimulatorFields::walk(const BoolExpr& expr) {
  for_each_child(expr, [this](const auto& child) { walk(child); });
}

void CollectSimulatorFields::walk(const Statement& statement) {
  for_each_child(statement, [this](const auto& child) { walk(child); });
}

// The queue is drained last in, first out, and bodies may queue further functions during the loop.
// Because the visited set stops repeats, the loop ends even for recursive chains.
void CollectSimulatorFields::drain_pending_functions() {
  while (!pending_functions_.empty()) {
    const CustomFunction* function = pending_functions_.back();
    pending_functions_.pop_back();
    for (const Statement& statement : function->statements) walk(statement);
  }
}

void CollectSimulatorFields::collect(const NumExpr& expr) {
  walk(expr);
  drain_pending_functions();
}

void CollectSimulatorFields::collect(const BoolExpr& expr) {
  walk(expr);
  drain_pending_functions();
}

void CollectSimulatorFields::collect(const std::vector<Statement>& statements) {
  // Statements are walked in order, so occurrences follow textual order before any function body.
  for (const Statement& statement : statements) walk(statement);
  drain_pending_functions();
}

std::vector<std::pair<SimulationField, std::optional<Window>>> CollectSimulatorFields::into_vec() && {
  std::vector<std::pair<SimulationField, std::optional<Window>>> out;
  // One pair per distinct field, whatever the number of windows.
  out.reserve(fields_.size());
  for (auto& [field, windows] : fields_) {
    if (windows.empty()) {
      out.emplace_back(field, std::nullopt);
      continue;
    }
    if (windows.size() > 1)
      log_event(LogLevel::Error, kLogTarget, "Naive implementation of CollectSimulatorFields::into_vec may need update");
    out.emplace_back(field, *windows.begin());
  }
  return out;
}

// ---- expected data and time range ------------------------------------------------------

namespace {

// Index i of `fields` and `reaches` describe the same field, because both are filled in one pass
// over the map. The field pointers address keys of the collector's map, which exists only until
// this function returns.
template <class Tree>
FieldSlots field_slots_of(const Tree& tree, const SealedParameters& parameters) {
  CollectSimulatorFields collector(parameters.parameters());
  collector.collect(tree);
  std::vector<const SimulationField*> fields;
  std::vector<FieldReach> reaches;
  fields.reserve(collector.fields().size());
  for (const auto& [field, windows] : collector.fields()) {
    fields.push_back(&field);
    reaches.push_back(collector.reach(field));
  }
  return FieldSlots(fields, collector.occurrences(), parameters, std::move(reaches));
}

template <class Tree>
std::vector<std::pair<SimulationField, std::optional<Window>>> collected_pairs(const Tree& tree,
                                                                               const SealedParameters& parameters) {
  CollectSimulatorFields collector(parameters.parameters());
  collector.collect(tree);
  return std::move(collector).into_vec();
}

template <class Tree>
Result<std::vector<std::pair<std::string, bool>>> expected_data_of(const Tree& tree, const SealedParameters& parameters) {
  // Keys keep the order in which the collector's hash map first yields them, and `position` maps
  // each key text to its index in `out`.
  std::vector<std::pair<std::string, bool>> out;
  std::unordered_map<std::string, size_t> position;
  for (const auto& [field, window] : collected_pairs(tree, parameters)) {
    // The first key that cannot be composed stops the whole result with that error.
    std::string key = VORELM_TRY(parameters.parameters().registry().field_name(field));
    // Two fields with one key text: the later pair wins.
    auto [it, inserted] = position.try_emplace(key, out.size());
    if (inserted)
      out.emplace_back(std::move(key), window.has_value());
    else
      out[it->second].second = window.has_value();
  }
  return out;
}

// Two fields with one key text: the longer look-back wins (nullopt, unbounded, is the longest).
template <class Tree>
Result<std::vector<std::pair<std::string, std::optional<int64_t>>>> field_lookbacks_of(
    const Tree& tree, const SealedParameters& parameters) {
  // A collector is used directly here because the look-back needs FieldReach, which into_vec does
  // not carry.
  CollectSimulatorFields collector(parameters.parameters());
  collector.collect(tree);
  std::vector<std::pair<std::string, std::optional<int64_t>>> out;
  std::unordered_map<std::string, size_t> position;
  for (const auto& [field, windows] : collector.fields()) {
    std::string key = VORELM_TRY(parameters.parameters().registry().field_name(field));
    const std::optional<int64_t> lookback = collector.reach(field).lookback_seconds();
    auto [it, inserted] = position.try_emplace(key, out.size());
    if (inserted) {
      out.emplace_back(std::move(key), lookback);
    } else if (std::optional<int64_t>& kept = out[it->second].second; kept && (!lookback || *lookback > *kept)) {
      kept = lookback;
    }
  }
  return out;
}

template <class Tree>
std::vector<std::string> expected_time_range_of(const Tree& tree, const SealedParameters& parameters) {
  std::vector<std::string> out;
  // Instant reads add nothing, and a field with several windows gives one text, the window
  // into_vec kept.
  for (const auto& [field, window] : collected_pairs(tree, parameters))
    if (window) out.push_back(debug_text(*window));
  return out;
}

}  // namespace

// Each public overload only instantiates the matching template for the numeric or boolean tree
// type.
FieldSlots build_field_slots(const NumExpr& tree, const SealedParameters& parameters) {
  return field_slots_of(tree, parameters);
}
FieldSlots build_field_slots(const BoolExpr& tree, const SealedParameters& parameters) {
  return field_slots_of(tree, parameters);
}

Result<std::vector<std::pair<std::string, bool>>> expected_data(const NumExpr& tree, const SealedParameters& parameters) {
  return expected_data_of(tree, parameters);
}
Result<std::vector<std::pair<std::string, bool>>> expected_data(const BoolExpr& tree, const SealedParameters& parameters) {
  return expected_data_of(tree, parameters);
}
Result<std::vector<std::pair<std::string, std::optional<int64_t>>>> field_lookbacks(const NumExpr& tree,
                                                                                   const SealedParameters& parameters) {
  return field_lookbacks_of(tree, parameters);
}
Result<std::vector<std::pair<std::string, std::optional<int64_t>>>> field_lookbacks(const BoolExpr& tree,
                                                                                   const SealedParameters& parameters) {
  return field_lookbacks_of(tree, parameters);
}
std::vector<std::string> expected_time_range(const NumExpr& tree, const SealedParameters& parameters) {
  return expected_time_range_of(tree, parameters);
}
std::vector<std::string> expected_time_range(const BoolExpr& tree, const SealedParameters& parameters) {
  return expected_time_range_of(tree, parameters);
}

}  // namespace vorelm
