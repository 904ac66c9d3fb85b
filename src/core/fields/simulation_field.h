// A resolved simulator field: the field value plus the protocol and agent it belongs to.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "fields/field.h"
#include "support/tagged_union.h"
#include "types/hash_sink.h"
#include "types/identifier.h"
#include "types/identifier_or_addr.h"
#include "types/value_writer.h"

namespace vorelm {

// A one-component name, read by the registry's base parser.
struct BaseField {
  static constexpr std::string_view kName = "BaseField";
  DynField field;
  bool operator==(const BaseField&) const = default;
};

// protocol.metric, read by the protocol parser of the entry registered under `protocol`
// (the registry's own key, not the text the expression used).
struct ProtocolField {
  static constexpr std::string_view kName = "ProtocolField";
  DynField field;
  types::IdentifierOrAddr protocol;
  bool operator==(const ProtocolField&) const = default;
};

// agent.protocol.metric, read by the agent parser of that entry.
struct AgentProtocolField {
  static constexpr std::string_view kName = "AgentProtocolField";
  DynField field;
  types::IdentifierOrAddr protocol;
  types::Identifier agent;
  bool operator==(const AgentProtocolField&) const = default;
};

struct SimulationField {
  // The alternative order is part of the stored forms and of the signature bytes.
  using Variant = std::variant<BaseField, ProtocolField, AgentProtocolField>;

  SimulationField(BaseField base) : value(std::move(base)) {}
  SimulationField(ProtocolField protocol) : value(std::move(protocol)) {}
  SimulationField(AgentProtocolField agent) : value(std::move(agent)) {}

  const DynField& field() const;
  // Null for a BaseField.
  const types::IdentifierOrAddr* protocol() const;
  // Null unless an AgentProtocolField.
  const types::Identifier* agent() const;

  // Alternative, then fields.
  bool operator==(const SimulationField&) const = default;
  // Alternative index, then the field's payload, the protocol key and the agent.
  void hash_into(types::HashSink& sink) const;
  // The alternative by name with its fields as a record.
  void serialise(types::ValueWriter& out) const;

  Variant value;
};

// Appends the key text of `field`: for a ProtocolField the protocol's text and "." first,
// for an AgentProtocolField the agent's text, ".", the protocol's text and "." first,
// then `parser`'s key of the field value. `parser` is the one of the registry slot that
// resolved the field (base parser, or the entry's protocol or agent parser).
void write_simulation_field_key(const SimulationField& field, const FieldParser& parser, std::string& out);
std::string simulation_field_key(const SimulationField& field, const FieldParser& parser);

}  // namespace vorelm

template <>
struct std::hash<vorelm::SimulationField> {
  std::size_t operator()(const vorelm::SimulationField& field) const noexcept {
    return vorelm::types::in_process_hash(field);
  }
};
