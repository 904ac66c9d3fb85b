// The simulator registry: which simulator fields an identifier may name.
//
// It holds the base parser (one-component names), the declared agents and one entry
// per protocol key with the two parsers of that protocol: the protocol parser for
// protocol.metric and the agent parser for agent.protocol.metric. The builder fills
// it, sealing copies it deeply, resolution looks names up in it and the evaluator
// turns resolved fields back into their key texts with it.
//
// Entries and agents are kept in insertion order. Nothing may depend on that order
// (stored forms from elsewhere can list them in any order); it only makes renderings
// repeatable.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fields/field.h"
#include "fields/field_errors.h"
#include "fields/simulation_field.h"
#include "fields/composed_identifier.h"
#include "support/error.h"
#include "types/identifier.h"
#include "types/identifier_or_addr.h"

namespace vorelm {

// The two parsers of one protocol. Owns both exclusively; copying clones them.
struct ProtocolRegistryEntry {
  // Both parsers must be non-null (a null parser is an internal failure).
  ProtocolRegistryEntry(std::unique_ptr<FieldParser> agent, std::unique_ptr<FieldParser> protocol);
  ProtocolRegistryEntry(const ProtocolRegistryEntry& other);
  ProtocolRegistryEntry& operator=(const ProtocolRegistryEntry& other);
  ProtocolRegistryEntry(ProtocolRegistryEntry&&) noexcept = default;
  ProtocolRegistryEntry& operator=(ProtocolRegistryEntry&&) noexcept = default;

  std::unique_ptr<FieldParser> agent;     // reads agent.protocol.<metric>
  std::unique_ptr<FieldParser> protocol;  // reads protocol.<metric>
};

// A protocol entry with the key it is registered under.
struct RegisteredProtocol {
  types::IdentifierOrAddr key;
  ProtocolRegistryEntry entry;
};

class SimulatorRegistry {
 public:
  // The names of the three built-in entries, in the order the initial registry adds them.
  static constexpr std::string_view kAllProtocols = "all";
  static constexpr std::string_view kVariables = "variables";
  static constexpr std::string_view kCommon = "common";

  // The initial registry: GlobalFieldParser as base parser, no agents, and the entries
  // all (AgentAnyProtocolFieldParser / EmptyFieldParser), variables
  // (AgentVariableParser / EmptyFieldParser) and common (EmptyFieldParser /
  // CommonFieldParser), given as (agent parser / protocol parser).
  SimulatorRegistry();
  // An empty registry with the given base parser (non-null), no agents and no entries:
  // the starting point of a registry read back from a stored form.
  explicit SimulatorRegistry(std::unique_ptr<FieldParser> base_parser);

  // Deep copy: every parser is cloned, so the copy shares nothing mutable.
  SimulatorRegistry(const SimulatorRegistry& other);
  SimulatorRegistry& operator=(const SimulatorRegistry& other);
  SimulatorRegistry(SimulatorRegistry&&) noexcept = default;
  SimulatorRegistry& operator=(SimulatorRegistry&&) noexcept = default;

  // A name starting with "0x" is read as an address only, anything else as an identifier.
  static std::expected<types::IdentifierOrAddr, types::IdentifierOrAddrError> key_from_name(std::string_view name);

  // Derives the key from `name` (its identifier or address error first), then fails with
  // "Protocol already exists <key>" when an equal key is registered. Unchanged on error.
  Result<void> add_protocol(std::string_view name, ProtocolRegistryEntry entry);
  // As above with a key already derived.
  Result<void> add_protocol(types::IdentifierOrAddr key, ProtocolRegistryEntry entry);
  // Fails with "Agent already exists <agent>" when declared before.
  Result<void> add_agent(types::Identifier agent);

  bool contains_agent(std::string_view name) const { return find_agent(name) != nullptr; }
  // The declared agent with this text, or null.
  const types::Identifier* find_agent(std::string_view name) const;
  // The entry whose key equals the key derived from `name`; null when `name` is not a
  // valid key or nothing is registered under it.
  const RegisteredProtocol* get_protocol(std::string_view name) const;
  // The entry registered under an equal key, or null.
  const RegisteredProtocol* find_protocol(const types::IdentifierOrAddr& key) const;

  // The first parser of concrete kind P, visiting the entries in order and in each the
  // protocol parser before the agent parser; null when there is none.
  template <class P>
  P* find_parser() {
    return const_cast<P*>(std::as_const(*this).find_parser<P>());
  }
  template <class P>
  const P* find_parser() const {
    for (const RegisteredProtocol& registered : entries_) {
      if (const P* parser = registered.entry.protocol->as<P>()) return parser;
      if (const P* parser = registered.entry.agent->as<P>()) return parser;
    }
    return nullptr;
  }

  // Resolves a composed identifier by its number of components: m goes to the base
  // parser, p.m to the protocol parser of entry p, a.p.m to the agent parser of entry p
  // once a is known to be a declared agent (tested before the protocol); four or more
  // components are an invalid identifier. The result carries the registry's own key
  // and agent, not the texts as written.
  std::expected<SimulationField, FieldLookupError> resolve(const ComposedIdentifier& identifier) const;

  // The key text of a resolved field, written by the parser of the slot that resolved
  // it. A field whose protocol is not registered here (one resolved against other
  // parameters) is an error, not a failure of the process.
  Result<std::string> field_name(const SimulationField& field) const;
  // The parser of the slot that resolves `field`: the base parser, or the protocol or
  // agent parser of its protocol's entry; null when that protocol is not registered.
  const FieldParser* parser_of(const SimulationField& field) const;

  const FieldParser& base_parser() const { return *base_parser_; }
  const std::vector<types::Identifier>& agents() const { return agents_; }
  std::span<const RegisteredProtocol> protocols() const { return entries_; }

  // A debugging text of the whole registry (not part of any contract).
  std::string describe() const;

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
  };

  std::unique_ptr<FieldParser> base_parser_;
  std::vector<types::Identifier> agents_;
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> agent_index_;
  std::vector<RegisteredProtocol> entries_;
  std::unordered_map<types::IdentifierOrAddr, std::size_t> entry_index_;
};

}  // namespace vorelm
