/*
 * Implements the parameters builder. Each mutating method first fetches the built-in parsers it
 * needs from the registry, turns every input text into a token symbol or identifier, and only then
 * changes a whitelist, the registry or the function map, so a bad text stops the call before
 * anything it would change. Custom-function lookup goes through the name-ordered map, and the
 * two-argument overload adds an arity check on top of the one-argument lookup. describe and
 * summary only read the state, and summary passes its lists through short_list to keep them brief.
 */
#include "params/parameters.h"

#include <utility>
#include <vector>

#include "fields/builtin/agent_any_protocol_field_parser.h"
#include "fields/builtin/agent_variable_parser.h"
#include "fields/builtin/common_field_parser.h"
#include "params/sealed_parameters.h"
#include "types/identifier.h"
#include "support/time.h"
#include "types/token_symbol.h"

namespace vorelm {

namespace {

// The built-in parsers are installed by the registry's constructor and never removed,
// so these errors are reported only for a registry assembled by hand.
Error missing_parser_error(std::string_view kind) {
  std::string message(kind);
  message += " cannot be missing, big bug happened";
  return Error(std::move(message));
}

// Keeps the identifier report's error as the cause and adds "Invalid agent name" as context, so
// the caller sees both.
Error invalid_agent_name_error(const types::ValidationReport& report) {
  return report.to_error().context("Invalid agent name");
}

Error invalid_variable_error(std::string_view text, const types::ValidationReport& report) {
  std::string message = "Variable ";
  message += text;
  message += " is not a valid identifier";
  return report.to_error().context(std::move(message));
}

Error function_already_registered_error(std::string_view name) {
  std::string message = "Function '";
  message += name;
  message += "' already registered";
  return Error(std::move(message));
}

}  // namespace

Parameters::Parameters(UtcInstant start_date) : start_date_(start_date) {}

Parameters::Parameters(UtcInstant start_date, CustomFunctions custom_functions, SimulatorRegistry registry)
    : start_date_(start_date), custom_functions_(std::move(custom_functions)), registry_(std::move(registry)) {}

// The map's std::less<> comparator lets a string_view be looked up without building a std::string.
// The pointer refers to the entry stored in the map.
const CustomFunction* Parameters::find_custom_function(std::string_view name) const {
  auto found = custom_functions_.find(name);
  return found == custom_functions_.end() ? nullptr : &found->second;
}

// A known name with the wrong arity gives nullptr, just as an unknown name does. For example, f(x,
// y) asked for with 3 arguments is not found.
const CustomFunction* Parameters::find_custom_function(std::string_view name, size_t argument_count) const {
  const CustomFunction* function = find_custom_function(name);
  return function != nullptr && function->args.size() == argument_count ? function : nullptr;
}

// Both parser lookups and every token check happen before either whitelist is touched. So a
// missing parser or a bad token leaves both whitelists as they were.
Result<void> Parameters::add_common(std::span<const std::string> tokens) {
  auto* agent_any = registry_.find_parser<AgentAnyProtocolFieldParser>();
  if (agent_any == nullptr) return Unexpected(missing_parser_error(AgentAnyProtocolFieldParser::kTypeName));
  for (const std::string& token : tokens) {
    // matches is only a yes/no test. create is called just for the failing text, to get its report
    // for the error.
    if (!types::TokenSymbol::matches(token)) {
      return Unexpected(types::TokenSymbol::create(token).error().to_error());
    }
  }
  auto* common = registry_.find_parser<CommonFieldParser>();
  if (common == nullptr) return Unexpected(missing_parser_error(CommonFieldParser::kTypeName));
  // Every text is a symbol now, so both extensions succeed: the whitelists change together.
  if (!agent_any->extend_whitelist(tokens) || !common->extend_whitelist(tokens)) {
    internal_failure("A whitelist rejected tokens that had been checked");
  }
  return {};
}

// Agents are checked and added one at a time, so a repeat inside the list also fails. For example,
// ["a", "b", "a"] declares a and b, then fails with "Agent already exists a".
Result<void> Parameters::add_agents(std::span<const std::string> agents) {
  for (const std::string& text : agents) {
    auto agent = types::Identifier::create(text);
    if (!agent) return Unexpected(agent.error().to_error());
    VORELM_TRY(registry_.add_agent(std::move(*agent)));
  }
  return {};
}

// The variable texts are all converted into a set before the parser sees any of them. Checking for
// variables that are already registered is left to add_variables.
Result<void> Parameters::add_agent_variables(std::string_view agent_name, std::span<const std::string> variables) {
  auto* parser = registry_.find_parser<AgentVariableParser>();
  if (parser == nullptr) return Unexpected(missing_parser_error(AgentVariableParser::kTypeName));
  auto agent = types::Identifier::create(std::string(agent_name));
  if (!agent) return Unexpected(invalid_agent_name_error(agent.error()));
  IdentifierSet new_variables;
  for (const std::string& text : variables) {
    auto variable = types::Identifier::create(text);
    if (!variable) return Unexpected(invalid_variable_error(text, variable.error()));
    new_variables.insert(std::move(*variable));
  }
  return parser->add_variables(*agent, new_variables);
}

// The name is copied before the function is moved into the map, so the key does not depend on
// reading a moved-from object.
Result<void> Parameters::add_checked_custom_function(CustomFunction function) {
  if (custom_functions_.contains(function.name)) return Unexpected(function_already_registered_error(function.name));
  std::string name = function.name;
  custom_functions_.emplace(std::move(name), std::move(function));
  return {};
}

SealedParameters Parameters::seal() const { return SealedParameters::seal(*this); }

// Functions appear in name order with their argument names, for example "f(x, y)". The registry's
// own description is appended at the end.
std::string Parameters::describe() const {
  std::string out = "Parameters { start_date: " + format_rfc3339_shortest(start_date_) + ", custom_functions: [";
  bool first = true;
  for (const auto& [name, function] : custom_functions_) {
    if (!first) out += ", ";
    first = false;
    out += name;
    out += '(';
    for (std::size_t i = 0; i < function.args.size(); ++i) {
      if (i > 0) out += ", ";
      out += function.args[i];
    }
    out += ')';
  }
  out += "], registry: " + registry_.describe() + " }";
  return out;
}

namespace {

// "[a, b, c]", or the first few and how many more: a summary line stays short.
std::string short_list(const std::vector<std::string>& names) {
  // At most kShown names are printed. For example, 11 names give the first 8 followed by ", ... 3
  // more".
  constexpr std::size_t kShown = 8;
  std::string out = "[";
  for (std::size_t i = 0; i < names.size() && i < kShown; ++i) out += (i > 0 ? ", " : "") + names[i];
  if (names.size() > kShown) out += ", ... " + std::to_string(names.size() - kShown) + " more";
  return out + "]";
}

}  // namespace

// Agents come in the registry's declaration order, protocols in its entry order, and functions as
// name/arity, for example "f/2".
std::string Parameters::summary() const {
  std::vector<std::string> agents, protocols, functions;
  for (const types::Identifier& agent : registry_.agents()) agents.push_back(agent.str());
  for (const RegisteredProtocol& registered : registry_.protocols()) {
    const std::string_view key = registered.key.text();
    // These are the three entries the default registry inserts for itself. Other protocols cannot
    // take these names, because register_protocol refuses them.
    if (key == SimulatorRegistry::kAllProtocols || key == SimulatorRegistry::kVariables ||
        key == SimulatorRegistry::kCommon)
      continue;
    protocols.emplace_back(key);
  }
  for (const auto& [name, function] : custom_functions_)
    functions.push_back(name + "/" + std::to_string(function.args.size()));
  return "start_date=" + format_rfc3339_shortest(start_date_) + " agents=" + short_list(agents) +
         " protocols=" + short_list(protocols) + " custom_functions=" + short_list(functions);
}

}  // namespace vorelm
