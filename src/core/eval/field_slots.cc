/*
 * Maps each field a tree reads to a slot: the constructor numbers the distinct fields, stores
 * their key texts and sorts the tree's field nodes by address, and find tries that address table
 * before the hash map.
 */
#include "eval/field_slots.h"

#include <utility>

#include <algorithm>
#include <functional>

#include "params/sealed_parameters.h"

namespace vorelm {

FieldSlots::FieldSlots(std::span<const SimulationField* const> fields,
                       std::span<const SimulationField* const> occurrences, const SealedParameters& parameters,
                       std::vector<FieldReach> reaches)
    : reaches_(std::move(reaches)) {
  // Pads or cuts the reaches to one per slot, so reach(slot) works even when no reaches were
  // given.
  reaches_.resize(fields.size());
  for (const SimulationField* field : fields) {
    // The slot is the index its key text gets next.
    slots_.emplace(*field, keys_.size());
    keys_.push_back(parameters.parameters().registry().field_name(*field));
  }
  // Every occurrence must equal one of `fields`; at() throws otherwise.
  for (const SimulationField* node : occurrences) by_address_.emplace_back(node, slots_.at(*node));
  // std::less<> orders unrelated pointers totally, which the binary search in find needs.
  std::sort(by_address_.begin(), by_address_.end(),
            [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
}

std::optional<size_t> FieldSlots::find(const SimulationField& field) const {
  const auto node = std::lower_bound(by_address_.begin(), by_address_.end(), &field,
                                     [](const auto& entry, const SimulationField* address) {
                                       return std::less<>()(entry.first, address);
                                     });
  if (node != by_address_.end() && node->first == &field) return node->second;
  // A field that is not one of the table's nodes is found by value.
  auto it = slots_.find(field);
  if (it == slots_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vorelm
