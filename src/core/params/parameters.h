// The parameters builder: the start date, the custom functions and the simulator
// registry that expressions are compiled and evaluated against. It only grows; every
// operation validates its input before it changes anything (add_agents excepted, which
// keeps the agents added before a failing one). `seal` freezes a deep copy.
//
// The Python class `Parameters` owns one of these and forwards its methods here after
// converting the arguments; the protocol methods go through `registry()`.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "language/syntax_tree.h"
#include "params/simulator_registry.h"
#include "support/error.h"
#include "support/time.h"

namespace vorelm {

class SealedParameters;

// Custom functions by name. Kept in byte order of the names, which is also the order in
// which the signature hashes them.
using CustomFunctions = std::map<std::string, CustomFunction, std::less<>>;

class Parameters {
 public:
  // A new builder: no custom functions, the initial registry.
  explicit Parameters(UtcInstant start_date);
  // Exactly the given content: the starting point of parameters read from a stored form.
  Parameters(UtcInstant start_date, CustomFunctions custom_functions, SimulatorRegistry registry);

  // Copies are deep (the registry clones its parsers).
  Parameters(const Parameters&) = default;
  Parameters& operator=(const Parameters&) = default;
  Parameters(Parameters&&) noexcept = default;
  Parameters& operator=(Parameters&&) noexcept = default;

  UtcInstant start_date() const { return start_date_; }
  const CustomFunctions& custom_functions() const { return custom_functions_; }
  const CustomFunction* find_custom_function(std::string_view name) const;
  // The custom function named `name` when it takes exactly `argument_count` arguments.
  // Callers ask the built-in scalar functions first: a built-in of the same name and
  // arity wins.
  const CustomFunction* find_custom_function(std::string_view name, size_t argument_count) const;
  const SimulatorRegistry& registry() const { return registry_; }
  // For protocol registration, which adds entries through the registry's own checks.
  SimulatorRegistry& registry() { return registry_; }

  // Adds the tokens, in order and without repeats, to the whitelists of the
  // agent-any-protocol parser and of the common parser. The first text that is not a
  // token symbol fails the call with its report and neither whitelist changes.
  Result<void> add_common(std::span<const std::string> tokens);

  // Declares the agents in order. An invalid identifier fails with its report, one
  // already declared with "Agent already exists <agent>"; the agents declared before
  // the failing one stay declared.
  Result<void> add_agents(std::span<const std::string> agents);

  // Declares custom variables of one agent (which need not be declared as an agent).
  // Errors: "Invalid agent name" or "Variable <text> is not a valid identifier", each
  // with the identifier report as cause; "Agent variable '<v>' for agent '<a>' is
  // already registered". Nothing changes on failure.
  Result<void> add_agent_variables(std::string_view agent_name, std::span<const std::string> variables);

  // Stores a custom function whose body has been parsed and checked against these
  // parameters. Fails with "Function '<name>' already registered" for a taken name.
  Result<void> add_checked_custom_function(CustomFunction function);

  // A new sealed copy with its signature; the builder stays usable.
  SealedParameters seal() const;

  // A debugging text (not part of any contract).
  std::string describe() const;
  // A one-line summary for people: the start date, the agents, the protocols (the
  // built-in entries left out) and the custom functions, long lists cut short.
  std::string summary() const;

 private:
  UtcInstant start_date_;
  CustomFunctions custom_functions_;
  SimulatorRegistry registry_;
};

}  // namespace vorelm
