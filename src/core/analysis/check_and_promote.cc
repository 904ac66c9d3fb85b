/*
 * Resolves the names in parsed expression, condition and statement trees against the simulator
 * registry held by Parameters and a set of local names. Each Unchecked identifier is replaced in
 * place by a Local or a Field, and each call is resolved to a scalar builtin or checked against
 * the custom functions. A Checker holds references to the parameters and the locals and walks one
 * tree; statements are checked in order, and each assignment adds its name to the locals only
 * after its value is checked. Failures become Error values carrying the text offset and, where
 * possible, a list of names that do exist.
 */
#include "analysis/check_and_promote.h"

#include <type_traits>
#include <utility>

#include "eval/evaluator.h"
#include "eval/metric_functions.h"
#include "eval/scalar_functions.h"
#include "language/composed_identifier.h"
#include "language/identifier_text.h"
#include "language/tree_children.h"
#include "params/parameters.h"
#include "params/simulator_registry.h"

namespace vorelm {

namespace {

// Reported when the series of an aggregation resolves to a local instead of a simulator field.
Error local_aggregation_error() { return Error("Local identifier not supported; Vec is required for aggregation"); }

}  // namespace

// The context quotes the identifier text with its start position; the position is also kept for
// the TextOffset help that to_error adds.
ContextualFieldParseError::ContextualFieldParseError(const RawIdentifier& identifier, FieldError error)
    : context("'" + identifier_text(identifier) + "' starting at position " + std::to_string(identifier.position)),
      error(std::move(error)),
      position(identifier.position) {}

// Copies the collected help items in order and appends the text offset last.
Error ContextualFieldParseError::to_error() const {
  Error out(message());
  for (const ErrorHelp& item : help) out = std::move(out).with_help(item);
  return std::move(out).with_help(ErrorHelp::TextOffset{position});
}

namespace {

// Agent and protocol names are offered as the known alternatives in UnknownName help.
std::vector<std::string> agent_names(const SimulatorRegistry& registry) {
  std::vector<std::string> out;
  for (const types::Identifier& agent : registry.agents()) out.push_back(agent.str());
  return out;
}

std::vector<std::string> protocol_names(const SimulatorRegistry& registry) {
  std::vector<std::string> out;
  for (const RegisteredProtocol& registered : registry.protocols()) out.emplace_back(registered.key.text());
  return out;
}

// What the user could have meant instead of the name that failed to resolve.
std::vector<ErrorHelp> lookup_help(const FieldLookupError& error, const SimulatorRegistry& registry) {
  std::vector<ErrorHelp> out;
  // Unknown protocols and agents list the registered names; a parse error passes on its own help
  // items; any other lookup error gives no help.
  if (const auto* protocol = std::get_if<FieldLookupError::UnknownProtocol>(&error.value())) {
    out.emplace_back(ErrorHelp::UnknownName{NameKind::Protocol, protocol->text, protocol_names(registry)});
  } else if (const auto* agent = std::get_if<FieldLookupError::UnknownAgent>(&error.value())) {
    out.emplace_back(ErrorHelp::UnknownName{NameKind::Agent, agent->text, agent_names(registry)});
  } else if (const auto* parse = std::get_if<FieldLookupError::ParseError>(&error.value())) {
    for (const ErrorHelp* item : parse->error.help()) out.push_back(*item);
  }
  return out;
}

}  // namespace

std::expected<Identifier, ContextualFieldParseError> resolve_identifier(const RawIdentifier& identifier,
                                                                        const Parameters& parameters,
                                                                        const LocalSet& locals) {
  // A name written with options is never a local.
  if (identifier.options.empty() && locals.contains(identifier.name))
    return Identifier(Identifier::Local{identifier.name});

  // The raw identifier, options included, is parsed as a composed identifier; only the parse
  // message is kept when this fails.
  Result<ComposedIdentifier> composed = parse_composed_identifier(identifier_text(identifier));
  if (!composed)
    return std::unexpected(
        ContextualFieldParseError(identifier, FieldError(FieldError::InvalidIdentifier{composed.error().message()})));

  std::expected<SimulationField, FieldLookupError> field = parameters.registry().resolve(*composed);
  if (!field) {
    // The help is built before the lookup error is moved into the FieldError, because lookup_help
    // still reads it.
    std::vector<ErrorHelp> help = lookup_help(field.error(), parameters.registry());
    ContextualFieldParseError error(identifier, FieldError(std::move(field.error())));
    error.help = std::move(help);
    return std::unexpected(std::move(error));
  }
  return Identifier(Identifier::Field{std::move(*field)});
}

namespace {

class Checker {
 public:
  Checker(const Parameters& parameters, const LocalSet& locals) : parameters_(parameters), locals_(locals) {}

  // Each identifier may be resolved only once; checking the same tree a second time hits
  // internal_failure.
  Result<void> identifier(Identifier& identifier) {
    auto* unchecked = std::get_if<Identifier::Unchecked>(&identifier.value);
    if (unchecked == nullptr) internal_failure("Identifier resolved twice");
    std::expected<Identifier, ContextualFieldParseError> resolved =
        resolve_identifier(unchecked->raw, parameters_, locals_);
    if (!resolved) return Unexpected(resolved.error().to_error());
    identifier = std::move(*resolved);
    return {};
  }

  // The series of an aggregation must be a simulator field.
  Result<void> series_identifier(Identifier& identifier) {
    // Resolution comes first, so an unknown name is reported as such before the local-series rule
    // applies.
    VORELM_TRY(this->identifier(identifier));
    if (std::holds_alternative<Identifier::Local>(identifier.value)) return Unexpected(local_aggregation_error());
    return {};
  }

  Result<void> check(NumExpr& expr) {
    return std::visit(
        [this](auto& node) -> Result<void> {
          using T = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<T, NumExpr::Identifier>) {
            return identifier(node.identifier);
          } else if constexpr (std::is_same_v<T, NumExpr::Call>) {
            // The arguments are checked before the function itself, so an error inside an argument
            // is reported first. A builtin is looked up by name and argument count, and only when
            // none matches is a custom function required. In the fuzz fixture, "half(2)" has no
            // builtin but matches the one-argument custom half, while "half(2, 3)" fails and lists
            // the scalar names followed by half and mix.
            for (NumExpr& argument : node.args) VORELM_TRY(check(argument));
            const size_t count = node.args.size();
            node.builtin = resolve_scalar_function(node.name, count);
            if (!node.builtin.resolved() && parameters_.find_custom_function(node.name, count) == nullptr)
              return Unexpected(at(undefined_function_error(node.name, count).with_help(function_help(node.name)),
                                   node.at));
            return {};
          } else if constexpr (std::is_same_v<T, NumExpr::Aggregation>) {
            VORELM_TRY(series_identifier(node.series->series_identifier()));
            Result<SeriesFunction> function = lookup_series_function(node.function);
            if (!function) return Unexpected(at(std::move(function).error(), node.at));
            resolve_builtins(node);
            return {};
          } else {
            // Any other node kind is checked only through its child expressions.
            return try_each_child(node, [this](NumExpr& child) { return check(child); });
          }
        },
        expr.value);
  }

  // `error` located where the node was written, when the tree knows it.
  static Error at(Error error, SourceOffset where) {
    // No offset help is added when the tree does not know where the node was written.
    if (!where.known()) return error;
    return std::move(error).with_help(ErrorHelp::TextOffset{where.offset});
  }

  // The suggestions are the scalar function names followed by the custom function names.
  ErrorHelp function_help(const std::string& name) const {
    std::vector<std::string> declared = scalar_function_names();
    for (const auto& [custom, function] : parameters_.custom_functions()) declared.push_back(custom);
    return ErrorHelp::UnknownName{NameKind::Function, name, std::move(declared)};
  }

  // Conditions resolve nothing themselves; all of their identifiers sit in child expressions.
  Result<void> check(BoolExpr& expr) {
    return try_each_child(expr, [this](auto& child) { return check(child); });
  }

 private:
  const Parameters& parameters_;
  const LocalSet& locals_;
};

// The same locals set is shared across both branches of an if, so a name assigned in the
// then-branch counts as a local in the else-branch and in every later statement.
Result<void> check_statement(Statement& statement, const Parameters& parameters, LocalSet& locals) {
  return std::visit(
      [&](auto& node) -> Result<void> {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Statement::Assign>) {
          // The value first: "x = x + 1" reads a field x unless x is already a local.
          VORELM_TRY(Checker(parameters, locals).check(node.value));
          locals.insert(node.name);
          return {};
        } else if constexpr (std::is_same_v<T, Statement::IfElse>) {
          VORELM_TRY(Checker(parameters, locals).check(node.condition));
          VORELM_TRY(check_statements(node.then_branch, parameters, locals));
          return check_statements(node.else_branch, parameters, locals);
        } else {
          // Any other statement kind checks only its value and adds no local.
          return Checker(parameters, locals).check(node.value);
        }
      },
      statement.value);
}

}  // namespace

// Checks with a fixed set of locals that is never changed.
Result<void> check_expression(NumExpr& expr, const Parameters& parameters, const LocalSet& locals) {
  return Checker(parameters, locals).check(expr);
}

Result<void> check_condition(BoolExpr& expr, const Parameters& parameters, const LocalSet& locals) {
  return Checker(parameters, locals).check(expr);
}

// Stops at the first failing statement; names assigned before it remain in locals.
Result<void> check_statements(std::vector<Statement>& statements, const Parameters& parameters, LocalSet& locals) {
  for (Statement& statement : statements) VORELM_TRY(check_statement(statement, parameters, locals));
  return {};
}

}  // namespace vorelm
