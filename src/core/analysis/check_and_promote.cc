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

Error local_aggregation_error() { return Error("Local identifier not supported; Vec is required for aggregation"); }

}  // namespace

ContextualFieldParseError::ContextualFieldParseError(const RawIdentifier& identifier, FieldError error)
    : context("'" + identifier_text(identifier) + "' starting at position " + std::to_string(identifier.position)),
      error(std::move(error)) {}

std::expected<Identifier, ContextualFieldParseError> resolve_identifier(const RawIdentifier& identifier,
                                                                        const Parameters& parameters,
                                                                        const LocalSet& locals) {
  // A name written with options is never a local.
  if (identifier.options.empty() && locals.contains(identifier.name))
    return Identifier(Identifier::Local{identifier.name});

  Result<ComposedIdentifier> composed = parse_composed_identifier(identifier_text(identifier));
  if (!composed)
    return std::unexpected(
        ContextualFieldParseError(identifier, FieldError(FieldError::InvalidIdentifier{composed.error().message()})));

  std::expected<SimulationField, FieldLookupError> field = parameters.registry().resolve(*composed);
  if (!field) return std::unexpected(ContextualFieldParseError(identifier, FieldError(std::move(field.error()))));
  return Identifier(Identifier::Field{std::move(*field)});
}

namespace {

class Checker {
 public:
  Checker(const Parameters& parameters, const LocalSet& locals) : parameters_(parameters), locals_(locals) {}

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
            for (NumExpr& argument : node.args) VORELM_TRY(check(argument));
            const size_t count = node.args.size();
            if (find_scalar_function(node.name, count) == nullptr &&
                parameters_.find_custom_function(node.name, count) == nullptr)
              return Unexpected(undefined_function_error(node.name, count));
            return {};
          } else if constexpr (std::is_same_v<T, NumExpr::Aggregation>) {
            VORELM_TRY(series_identifier(node.series->series_identifier()));
            VORELM_TRY(lookup_series_function(node.function));
            return {};
          } else {
            return try_each_child(node, [this](NumExpr& child) { return check(child); });
          }
        },
        expr.value);
  }

  Result<void> check(BoolExpr& expr) {
    return try_each_child(expr, [this](auto& child) { return check(child); });
  }

 private:
  const Parameters& parameters_;
  const LocalSet& locals_;
};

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
          return Checker(parameters, locals).check(node.value);
        }
      },
      statement.value);
}

}  // namespace

Result<void> check_expression(NumExpr& expr, const Parameters& parameters, const LocalSet& locals) {
  return Checker(parameters, locals).check(expr);
}

Result<void> check_condition(BoolExpr& expr, const Parameters& parameters, const LocalSet& locals) {
  return Checker(parameters, locals).check(expr);
}

Result<void> check_statements(std::vector<Statement>& statements, const Parameters& parameters, LocalSet& locals) {
  for (Statement& statement : statements) VORELM_TRY(check_statement(statement, parameters, locals));
  return {};
}

}  // namespace vorelm
