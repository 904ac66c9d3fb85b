#include "eval/field_slots.h"

#include "analysis/collect_simulator_fields.h"
#include "params/sealed_parameters.h"

namespace vorelm {

FieldSlots FieldSlots::from_collector(const CollectSimulatorFields& collector, const SealedParameters& parameters) {
  FieldSlots slots;
  for (const auto& [field, windows] : collector.fields()) {
    slots.slots_.emplace(field, slots.keys_.size());
    slots.keys_.push_back(parameters.parameters().registry().field_name(field));
  }
  return slots;
}

FieldSlots FieldSlots::build(const NumExpr& tree, const SealedParameters& parameters) {
  CollectSimulatorFields collector(parameters.parameters());
  collector.collect(tree);
  return from_collector(collector, parameters);
}

FieldSlots FieldSlots::build(const BoolExpr& tree, const SealedParameters& parameters) {
  CollectSimulatorFields collector(parameters.parameters());
  collector.collect(tree);
  return from_collector(collector, parameters);
}

std::optional<size_t> FieldSlots::find(const SimulationField& field) const {
  auto it = slots_.find(field);
  if (it == slots_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vorelm
