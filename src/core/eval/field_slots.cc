#include "eval/field_slots.h"

#include <algorithm>
#include <functional>

#include "analysis/collect_simulator_fields.h"
#include "params/sealed_parameters.h"

namespace vorelm {

FieldSlots FieldSlots::from_collector(const CollectSimulatorFields& collector, const SealedParameters& parameters) {
  FieldSlots slots;
  for (const auto& [field, windows] : collector.fields()) {
    slots.slots_.emplace(field, slots.keys_.size());
    slots.keys_.push_back(parameters.parameters().registry().field_name(field));
  }
  for (const SimulationField* node : collector.occurrences()) slots.by_address_.emplace_back(node, slots.slots_.at(*node));
  std::sort(slots.by_address_.begin(), slots.by_address_.end(),
            [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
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
  const auto node = std::lower_bound(by_address_.begin(), by_address_.end(), &field,
                                     [](const auto& entry, const SimulationField* address) {
                                       return std::less<>()(entry.first, address);
                                     });
  if (node != by_address_.end() && node->first == &field) return node->second;
  auto it = slots_.find(field);
  if (it == slots_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vorelm
