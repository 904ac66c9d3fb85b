/*
 * Keeps the base parser, the declared agents and the protocol entries. Agents and entries live in
 * insertion-ordered vectors, each paired with an index map from key to position: lookups go by
 * key, while describe and the accessors keep declaration order. Every add checks the index,
 * reserves room, then records the position and appends, so the vector and its index stay in step.
 * Copies clone each field parser. resolve sends a composed identifier to one parser by its number
 * of parts, and parser_of and field_name go back from a resolved field to its parser.
 */
#include "params/simulator_registry.h"

#include <algorithm>
#include <utility>

#include "fields/builtin/agent_any_protocol_field_parser.h"
#include "fields/builtin/agent_variable_parser.h"
#include "fields/builtin/common_field_parser.h"
#include "fields/builtin/global_field_parser.h"
#include "fields/empty_field_parser.h"

namespace vorelm {

namespace {

// A null slot is reported as an internal failure instead of being dereferenced.
std::unique_ptr<FieldParser> clone_parser(const std::unique_ptr<FieldParser>& parser) {
  if (!parser) internal_failure("A registry slot holds no field parser");
  return parser->clone();
}

// Room for one more element before the index learns of it, so that a failing allocation
// leaves the vector and its index alike. The room grows geometrically: a registry read
// from a stored form gains its agents and entries one at a time.
template <class T>
void reserve_one_more(std::vector<T>& items) {
  // Capacity goes 0 to 8, then 8 to 16, 16 to 32, and so on. After this call the following
  // push_back needs no new allocation.
  if (items.size() == items.capacity()) items.reserve(std::max<std::size_t>(8, 2 * items.capacity()));
}

Error protocol_already_exists_error(const types::IdentifierOrAddr& key) {
  std::string message = "Protocol already exists ";
  message += key.text();
  return Error(std::move(message));
}

Error agent_already_exists_error(const types::Identifier& agent) {
  return Error("Agent already exists " + agent.str());
}

Error unregistered_protocol_error(const types::IdentifierOrAddr& key) {
  std::string message = "Protocol ";
  message += key.text();
  message += " is not registered in these parameters";
  return Error(std::move(message));
}

}  // namespace

// Both parsers are required, so later code can dereference entry.agent and entry.protocol without
// checking them.
ProtocolRegistryEntry::ProtocolRegistryEntry(std::unique_ptr<FieldParser> agent_parser,
                                             std::unique_ptr<FieldParser> protocol_parser)
    : agent(std::move(agent_parser)), protocol(std::move(protocol_parser)) {
  if (!agent || !protocol) internal_failure("A protocol entry was made without a field parser");
}

// Each parser is cloned, so a copied entry shares no parser object with the original.
ProtocolRegistryEntry::ProtocolRegistryEntry(const ProtocolRegistryEntry& other)
    : agent(clone_parser(other.agent)), protocol(clone_parser(other.protocol)) {}

ProtocolRegistryEntry& ProtocolRegistryEntry::operator=(const ProtocolRegistryEntry& other) {
  // The full copy is built before anything in *this is replaced, so a failing clone leaves *this
  // as it was.
  if (this != &other) *this = ProtocolRegistryEntry(other);
  return *this;
}

// Delegates first so the base parser is in place. Then it inserts the three entries, which puts
// them at positions 0, 1 and 2, ahead of any protocol added later.
SimulatorRegistry::SimulatorRegistry() : SimulatorRegistry(std::make_unique<GlobalFieldParser>()) {
  // Inserted like any other protocol, so their keys are plain identifiers. The names are
  // valid and distinct, so none of these can fail.
  auto add_reserved = [this](std::string_view name, std::unique_ptr<FieldParser> agent,
                             std::unique_ptr<FieldParser> protocol) {
    if (!add_protocol(name, ProtocolRegistryEntry(std::move(agent), std::move(protocol)))) {
      internal_failure("The initial registry could not add its entry " + std::string(name));
    }
  };
  // The all-protocols entry parses only agent-level fields and variables does the same, while
  // common parses only protocol-level fields. The other side of each entry is an EmptyFieldParser.
  add_reserved(kAllProtocols, std::make_unique<AgentAnyProtocolFieldParser>(), std::make_unique<EmptyFieldParser>());
  add_reserved(kVariables, std::make_unique<AgentVariableParser>(), std::make_unique<EmptyFieldParser>());
  add_reserved(kCommon, std::make_unique<EmptyFieldParser>(), std::make_unique<CommonFieldParser>());
}

// Requires a base parser, because resolve and parser_of dereference it for one-part names.
SimulatorRegistry::SimulatorRegistry(std::unique_ptr<FieldParser> base_parser) : base_parser_(std::move(base_parser)) {
  if (!base_parser_) internal_failure("A registry was made without a base parser");
}

// The index maps hold vector positions, and the vectors are copied in the same order, so those
// positions stay correct in the copy.
SimulatorRegistry::SimulatorRegistry(const SimulatorRegistry& other)
    : base_parser_(clone_parser(other.base_parser_)),
      agents_(other.agents_),
      agent_index_(other.agent_index_),
      entries_(other.entries_),
      entry_index_(other.entry_index_) {}

SimulatorRegistry& SimulatorRegistry::operator=(const SimulatorRegistry& other) {
  if (this != &other) *this = SimulatorRegistry(other);
  return *this;
}

// Every protocol lookup or insertion by text goes through this parse. An unparsable name is an
// error when adding and simply not found when looking up.
std::expected<types::IdentifierOrAddr, types::IdentifierOrAddrError> SimulatorRegistry::key_from_name(
    std::string_view name) {
  return types::IdentifierOrAddr::parse(std::string(name));
}

Result<void> SimulatorRegistry::add_protocol(std::string_view name, ProtocolRegistryEntry entry) {
  auto key = key_from_name(name);
  if (!key) return Unexpected(key.error().to_error());
  return add_protocol(std::move(*key), std::move(entry));
}

// The position is read from size() before the push, so it is the new element's index. A duplicate
// is reported with the stored key's text.
Result<void> SimulatorRegistry::add_protocol(types::IdentifierOrAddr key, ProtocolRegistryEntry entry) {
  if (auto existing = entry_index_.find(key); existing != entry_index_.end()) {
    return Unexpected(protocol_already_exists_error(entries_[existing->second].key));
  }
  reserve_one_more(entries_);
  entry_index_.emplace(key, entries_.size());
  entries_.push_back(RegisteredProtocol{std::move(key), std::move(entry)});
  return {};
}

Result<void> SimulatorRegistry::add_agent(types::Identifier agent) {
  // Agents are indexed by their text, so a second identifier with the same text counts as a
  // duplicate.
  if (agent_index_.contains(agent.text())) return Unexpected(agent_already_exists_error(agent));
  reserve_one_more(agents_);
  agent_index_.emplace(agent.str(), agents_.size());
  agents_.push_back(std::move(agent));
  return {};
}

// The returned pointer refers into agents_, and a later add_agent may reallocate the vector and
// invalidate it. find_protocol works the same way with entries_.
const types::Identifier* SimulatorRegistry::find_agent(std::string_view name) const {
  auto found = agent_index_.find(name);
  return found == agent_index_.end() ? nullptr : &agents_[found->second];
}

const RegisteredProtocol* SimulatorRegistry::get_protocol(std::string_view name) const {
  auto key = key_from_name(name);
  return key ? find_protocol(*key) : nullptr;
}

const RegisteredProtocol* SimulatorRegistry::find_protocol(const types::IdentifierOrAddr& key) const {
  auto found = entry_index_.find(key);
  return found == entry_index_.end() ? nullptr : &entries_[found->second];
}

// The field text is always the last part, and the whole identifier goes to the parser for context.
// With three parts the agent is checked before the protocol, so when both are unknown the error
// names the agent.
std::expected<SimulationField, FieldLookupError> SimulatorRegistry::resolve(
    const ComposedIdentifier& identifier) const {
  const std::vector<std::string>& parts = identifier.parts;
  auto parse_with = [&](const FieldParser& parser) -> std::expected<DynField, FieldLookupError> {
    auto field = parser.parse(parts.back(), identifier);
    if (!field) return std::unexpected(FieldLookupError::parse_error(std::move(field).error()));
    return std::move(*field);
  };
  switch (parts.size()) {
    case 0:
      // The composed-identifier parser never yields this; treat it like a name that
      // cannot be resolved rather than read past the parts.
      return std::unexpected(FieldLookupError::invalid_identifier(identifier));
    case 1: {
      auto field = parse_with(*base_parser_);
      if (!field) return std::unexpected(std::move(field).error());
      return SimulationField(BaseField{std::move(*field)});
    }
    case 2: {
      const RegisteredProtocol* protocol = get_protocol(parts[0]);
      if (protocol == nullptr) return std::unexpected(FieldLookupError::unknown_protocol(parts[0]));
      auto field = parse_with(*protocol->entry.protocol);
      if (!field) return std::unexpected(std::move(field).error());
      return SimulationField(ProtocolField{std::move(*field), protocol->key});
    }
    case 3: {
      const types::Identifier* agent = find_agent(parts[0]);
      if (agent == nullptr) return std::unexpected(FieldLookupError::unknown_agent(parts[0]));
      const RegisteredProtocol* protocol = get_protocol(parts[1]);
      if (protocol == nullptr) return std::unexpected(FieldLookupError::unknown_protocol(parts[1]));
      auto field = parse_with(*protocol->entry.agent);
      if (!field) return std::unexpected(std::move(field).error());
      return SimulationField(AgentProtocolField{std::move(*field), protocol->key, *agent});
    }
    default:
      return std::unexpected(FieldLookupError::invalid_identifier(identifier));
  }
}

// Mirrors resolve. No protocol key means the base parser; a key with an agent selects the entry's
// agent parser, otherwise its protocol parser. An unregistered key gives nullptr.
const FieldParser* SimulatorRegistry::parser_of(const SimulationField& field) const {
  const types::IdentifierOrAddr* key = field.protocol();
  if (key == nullptr) return base_parser_.get();
  const RegisteredProtocol* registered = find_protocol(*key);
  if (registered == nullptr) return nullptr;
  return field.agent() != nullptr ? registered->entry.agent.get() : registered->entry.protocol.get();
}

// parser_of returns null only for a field that has a protocol key, so dereferencing
// field.protocol() here names the missing protocol.
Result<std::string> SimulatorRegistry::field_name(const SimulationField& field) const {
  const FieldParser* parser = parser_of(field);
  if (parser == nullptr) return Unexpected(unregistered_protocol_error(*field.protocol()));
  // A field restored from a stored state may name a metric or token this parser does
  // not have; the key writers index with those positions.
  VORELM_TRY(parser->check_field(field.field().get()));
  return simulation_field_key(field, *parser);
}

// Agents and entries are printed in their vectors' order, so the three built-in entries come
// first.
std::string SimulatorRegistry::describe() const {
  std::string out = "SimulatorRegistry { base_parser: " + base_parser_->describe() + ", agents: [";
  for (std::size_t i = 0; i < agents_.size(); ++i) {
    if (i > 0) out += ", ";
    out += agents_[i].text();
  }
  out += "], parsers: {";
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    out += i > 0 ? ", " : " ";
    out += entries_[i].key.text();
    out += ": ProtocolRegistryEntry { agent: " + entries_[i].entry.agent->describe() +
           ", protocol: " + entries_[i].entry.protocol->describe() + " }";
  }
  // Closes an empty map as "{} }" and a non-empty one as "{ k: ... } }", matching the space
  // written before the first entry.
  out += entries_.empty() ? "} }" : " } }";
  return out;
}

}  // namespace vorelm
