// The key texts of the fields a compiled tree reads, computed once instead of at every
// evaluation.
//
// A compiled object builds its table for the sealed parameters it is evaluated with and
// hands it to every evaluation through EvaluationContext::slots. Each field (those in
// the tree and those in the bodies of the custom functions it calls) gets a slot, and the
// data source receives that slot with the key text, so it can keep per-slot work (such as
// the key as a Python string) for as long as the table lives.
//
// A table belongs to the parameters it was built with: key texts come from their
// registry, so its holder must rebuild it when evaluating with other parameters.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "eval/field_reach.h"
#include "fields/simulation_field.h"
#include "language/syntax_tree.h"
#include "support/error.h"

namespace vorelm {

class SealedParameters;

class FieldSlots {
 public:
  FieldSlots() = default;
  // `fields` are the distinct fields a tree reads, each given the next slot (analysis/
  // collect_simulator_fields.h builds the table of a tree); `occurrences` are the field
  // nodes of the tree and of the bodies it calls, each equal to one of `fields`.
  // `reaches`, when given, holds how far back the tree reads each of `fields`.
  FieldSlots(std::span<const SimulationField* const> fields, std::span<const SimulationField* const> occurrences,
             const SealedParameters& parameters, std::vector<FieldReach> reaches = {});

  size_t size() const { return keys_.size(); }
  // The slot of a field equal to `field`, if the table has one. A node of the tree (or
  // of a custom function body) the table was built from is found by its address, without
  // hashing the field.
  std::optional<size_t> find(const SimulationField& field) const;
  // The key text of a slot, or the error of composing it (a protocol these parameters do
  // not register); the error is reported only if the field is actually read.
  const Result<std::string>& key(size_t slot) const { return keys_.at(slot); }
  // How far back the tree reads the field of a slot (see field_reach.h).
  const FieldReach& reach(size_t slot) const { return reaches_.at(slot); }

 private:
  std::unordered_map<SimulationField, size_t> slots_;
  // (node address, slot), sorted by address. Valid while the tree and the parameters the
  // table was built from live unchanged, which is what a table's holder guarantees.
  std::vector<std::pair<const SimulationField*, size_t>> by_address_;
  std::vector<Result<std::string>> keys_;
  std::vector<FieldReach> reaches_;
};

}  // namespace vorelm
