// Which simulator fields a checked tree reads, and whether as an instant value or as a
// series over some windows. The walk follows calls into the bodies of the custom
// functions they reach, so a field read only inside a function is collected too.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "eval/field_reach.h"
#include "eval/field_slots.h"
#include "fields/simulation_field.h"
#include "language/syntax_tree.h"
#include "support/error.h"

namespace vorelm {

class Parameters;
class SealedParameters;

class CollectSimulatorFields {
 public:
  // An empty window set: the field is needed as an instant value only.
  using Windows = std::unordered_set<Window>;
  using FieldMap = std::unordered_map<SimulationField, Windows>;

  // `parameters` supplies the custom functions whose bodies calls lead into; it must
  // outlive the collector.
  explicit CollectSimulatorFields(const Parameters& parameters) : parameters_(parameters) {}

  void collect(const NumExpr& expr);
  void collect(const BoolExpr& expr);
  void collect(const std::vector<Statement>& statements);

  const FieldMap& fields() const { return fields_; }
  // How far back the tree reads each field (see field_reach.h).
  const FieldReach& reach(const SimulationField& field) const { return reaches_.at(field); }
  // Every field node met, by address, once per occurrence (global fields left out).
  const std::vector<const SimulationField*>& occurrences() const { return occurrences_; }

  // One pair per field: no window for an instant value, otherwise one of its windows.
  // A field with several windows keeps an arbitrary one and logs an error-level event,
  // since callers can only be told about one.
  std::vector<std::pair<SimulationField, std::optional<Window>>> into_vec() &&;

 private:
  void walk(const NumExpr& expr);
  void walk(const BoolExpr& expr);
  void walk(const Statement& statement);
  void walk_identifier(const Identifier& identifier);
  void walk_call(const NumExpr::Call& call);
  void add_field(const SimulationField& field, const Window* window, bool whole = false);
  void drain_pending_functions();

  const Parameters& parameters_;
  FieldMap fields_;
  std::unordered_map<SimulationField, FieldReach> reaches_;
  std::vector<const SimulationField*> occurrences_;
  // Custom functions whose bodies were already walked (or queued): walking a body again
  // adds nothing, and chains of calls would otherwise multiply the work.
  std::unordered_set<std::string> visited_functions_;
  std::vector<const CustomFunction*> pending_functions_;
};

// The slot table of the fields a tree reads (see FieldSlots), for the parameters it is
// evaluated with.
FieldSlots build_field_slots(const NumExpr& tree, const SealedParameters& parameters);
FieldSlots build_field_slots(const BoolExpr& tree, const SealedParameters& parameters);

// Key text → true when the field is needed as a series, false for an instant value.
// Fails only when a field names a protocol that the parameters do not have.
Result<std::vector<std::pair<std::string, bool>>> expected_data(const NumExpr& tree, const SealedParameters& parameters);
Result<std::vector<std::pair<std::string, bool>>> expected_data(const BoolExpr& tree, const SealedParameters& parameters);

// Key text → the longest look-back of the field in seconds, nullopt when unbounded (see
// FieldReach::lookback_seconds). Fails as expected_data does.
Result<std::vector<std::pair<std::string, std::optional<int64_t>>>> field_lookbacks(const NumExpr& tree,
                                                                                   const SealedParameters& parameters);
Result<std::vector<std::pair<std::string, std::optional<int64_t>>>> field_lookbacks(const BoolExpr& tree,
                                                                                   const SealedParameters& parameters);

// One window debugging text (language/debug_text.h) per field needed as a series.
std::vector<std::string> expected_time_range(const NumExpr& tree, const SealedParameters& parameters);
std::vector<std::string> expected_time_range(const BoolExpr& tree, const SealedParameters& parameters);

}  // namespace vorelm
