// Resolution and checking of a freshly parsed tree, in place: every Unchecked identifier
// becomes a Local variable or a simulator Field, every call must name a built-in scalar
// function or a custom function of that arity, and every aggregation a metric function
// over a simulator field.
//
// Checks run depth first, children before their node and left before right, so the
// first error in that order is the one reported: an aggregation's series before its
// function name, a call's arguments before its name, statements in textual order.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fields/field_errors.h"
#include "language/syntax_tree.h"
#include "support/error.h"

namespace vorelm {

class Parameters;

// Names that resolve to local variables: empty for an expression or condition, the
// parameter names (and then the assigned names) for a custom function body.
using LocalSet = std::unordered_set<std::string>;

// A failed identifier resolution, located in the source text.
struct ContextualFieldParseError {
  // "'" + the identifier's text form + "' starting at position " + its byte offset.
  std::string context;
  FieldError error;
  std::size_t position;           // the identifier's byte offset
  std::vector<ErrorHelp> help;    // what was declared instead, for the user

  ContextualFieldParseError(const RawIdentifier& identifier, FieldError error);
  // The field error's message, " in ", the context. There is no underlying cause.
  std::string message() const { return error.message() + " in " + context; }
  // The message, with the help and the identifier's offset attached.
  Error to_error() const;
};

// Local when the identifier has no options and names a local; otherwise the simulator
// field its text form resolves to through the registry.
std::expected<Identifier, ContextualFieldParseError> resolve_identifier(const RawIdentifier& identifier,
                                                                        const Parameters& parameters,
                                                                        const LocalSet& locals);

// Each stops at the first error. Only Identifier payloads change; resolving an
// identifier that is not Unchecked is an internal failure (a tree is checked once).
Result<void> check_expression(NumExpr& expr, const Parameters& parameters, const LocalSet& locals);
Result<void> check_condition(BoolExpr& expr, const Parameters& parameters, const LocalSet& locals);
// A custom function body: an assignment adds its name to `locals` after its value was
// checked, and names assigned in either branch of an if stay locals afterwards.
Result<void> check_statements(std::vector<Statement>& statements, const Parameters& parameters, LocalSet& locals);

}  // namespace vorelm
