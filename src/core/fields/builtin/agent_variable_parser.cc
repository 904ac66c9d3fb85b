/*
 * Keeps, per agent, the set of declared variable names and turns identifiers of the form agent,
 * "variables", name into AgentVariable fields. add_variables is the only method here that changes
 * the map; parse, describe, serialise, check_field and write_key only read it. Agents and names
 * are compared by their text, so lookups can use the identifier's parts as written, without
 * building identifiers.
 */
#include "fields/builtin/agent_variable_parser.h"

#include "fields/builtin/option_reader.h"
#include "fields/composed_identifier.h"

namespace vorelm {

namespace {

Error variable_already_registered_error(const types::Identifier& variable, const types::Identifier& agent) {
  return Error("Agent variable '" + variable.str() + "' for agent '" + agent.str() + "' is already registered");
}

Error not_three_parts_error() {
  return Error("Agent variable parser only supports three-part identifiers: <agent>.variables.<name>");
}

Error missing_variable_error(std::string_view agent, std::string_view name) {
  std::string message = "Agent ";
  message += agent;
  message += " doesn't possess variable ";
  message += name;
  return Error(std::move(message));
}

}  // namespace

// When the agent is already known, every new name is checked before any is inserted.
Result<void> AgentVariableParser::add_variables(const types::Identifier& agent, const IdentifierSet& new_variables) {
  auto existing = variables_.find(agent);
  if (existing == variables_.end()) {
    // An agent seen for the first time takes the set as given, even when it is empty.
    variables_.emplace(agent, new_variables);
    return {};
  }
  for (const types::Identifier& variable : new_variables) {
    if (existing->second.contains(variable)) return Unexpected(variable_already_registered_error(variable, agent));
  }
  existing->second.insert(new_variables.begin(), new_variables.end());
  return {};
}

std::string AgentVariableParser::describe() const {
  std::string out = "AgentVariableParser { variables: {";
  bool first_agent = true;
  for (const auto& [agent, names] : variables_) {
    out += first_agent ? " " : ", ";
    first_agent = false;
    out += agent.text();
    out += ": [";
    bool first_name = true;
    for (const types::Identifier& name : names) {
      if (!first_name) out += ", ";
      first_name = false;
      out += name.text();
    }
    out += ']';
  }
  // No agents gives "AgentVariableParser { variables: {} }"; agent a with x and y gives
  // "AgentVariableParser { variables: { a: [x, y] } }".
  out += first_agent ? "} }" : " } }";
  return out;
}

void AgentVariableParser::serialise(types::ValueWriter& out) const {
  out.begin_record(1);
  out.field("variables");
  out.begin_map(variables_.size());
  for (const auto& [agent, names] : variables_) {
    out.text(agent.text());
    out.begin_sequence(names.size());
    for (const types::Identifier& name : names) out.text(name.text());
    out.end_sequence();
  }
  out.end_map();
  out.end_record();
}

Result<DynField> AgentVariableParser::parse(std::string_view, const ComposedIdentifier& identifier) const {
  // The metric argument is ignored; options are rejected before the parts are examined.
  VORELM_TRY(OptionReader(identifier).finish());
  const auto& parts = identifier.parts;
  if (parts.size() != 3 || parts[1] != "variables") return Unexpected(not_three_parts_error());
  const std::string& agent = parts[0];
  const std::string& name = parts[2];
  // Found through the transparent comparator with plain text, so no Identifier is built for the
  // lookup.
  auto names = variables_.find(std::string_view(agent));
  if (names != variables_.end()) {
    auto variable = names->second.find(std::string_view(name));
    // The field holds the stored identifier, not one built from the text.
    if (variable != names->second.end()) return DynField::make<AgentVariable>(*variable);
  }
  // An unknown agent and an unknown name give the same message.
  return Unexpected(missing_variable_error(agent, name));
}

Result<void> AgentVariableParser::check_field(const Field& field) const {
  // Only the kind is checked; the name is not compared with the declared variables.
  VORELM_TRY(stored_field_of_kind<AgentVariable>(field));
  return {};
}

void AgentVariableParser::write_key(const Field& field, std::string& out) const {
  out += field_of_kind<AgentVariable>(field, "Parser has been changed during runtime").name().text();
}

}  // namespace vorelm
