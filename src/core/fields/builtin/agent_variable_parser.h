// The agent parser of the reserved entry "variables": custom variables declared per
// agent, read as <agent>.variables.<name>.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "fields/field.h"
#include "types/identifier.h"

namespace vorelm {

// Orders identifiers by their text (byte order); also compares with plain text, so
// containers keyed by identifiers can be searched with a component as written.
struct IdentifierTextLess {
  using is_transparent = void;
  bool operator()(const types::Identifier& a, const types::Identifier& b) const { return a.text() < b.text(); }
  bool operator()(const types::Identifier& a, std::string_view b) const { return a.text() < b; }
  bool operator()(std::string_view a, const types::Identifier& b) const { return a < b.text(); }
};

using IdentifierSet = std::set<types::Identifier, IdentifierTextLess>;

// A declared variable of an agent; the payload is the variable's name.
class AgentVariable final : public FieldBase<AgentVariable> {
 public:
  static constexpr std::string_view kTypeName = "AgentVariable";

  explicit AgentVariable(types::Identifier name) : name_(std::move(name)) {}
  const types::Identifier& name() const { return name_; }

  std::string describe() const override { return "AgentVariable(" + name_.str() + ")"; }
  // The name alone.
  void serialise(types::ValueWriter& out) const override { out.text(name_.text()); }
  void hash(types::HashSink& sink) const override { name_.hash_into(sink); }
  bool operator==(const AgentVariable& other) const { return name_ == other.name_; }

 private:
  types::Identifier name_;
};

class AgentVariableParser final : public FieldParserBase<AgentVariableParser> {
 public:
  static constexpr std::string_view kTypeName = "AgentVariableParser";
  // Agent → its variables. Kept sorted so that every rendering of the parser is stable.
  using Variables = std::map<types::Identifier, IdentifierSet, IdentifierTextLess>;

  AgentVariableParser() = default;
  explicit AgentVariableParser(Variables variables) : variables_(std::move(variables)) {}

  const Variables& variables() const { return variables_; }

  // Declares `new_variables` for `agent`. When the agent already has variables and one
  // of the new ones is among them, fails with "Agent variable 'x' for agent 'a' is
  // already registered" and changes nothing. An empty set is stored for an agent that
  // had none.
  Result<void> add_variables(const types::Identifier& agent, const IdentifierSet& new_variables);

  std::string describe() const override;
  // A record: variables, a map from agent text to the array of its variable texts.
  void serialise(types::ValueWriter& out) const override;
  // <agent>.variables.<name> without options, `name` declared for `agent`.
  Result<DynField> parse(std::string_view metric, const ComposedIdentifier& identifier) const override;
  // The variable's name.
  void write_key(const Field& field, std::string& out) const override;
  Result<void> check_field(const Field& field) const override;

 private:
  Variables variables_;
};

}  // namespace vorelm
