// The tree-walking evaluator of checked trees.
//
// Abnormal arithmetic (overflow, division by zero, logarithms of non-positive numbers) is
// not an error: it yields NaN, which flows on as an ordinary value. Errors are reserved
// for what makes the result meaningless: missing or malformed input, an unknown
// function, a local read before assignment, a custom function without a return, a
// window bound outside the representable time range. Errors pass through unchanged (no
// context is added), so data errors keep their own kind up to the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "eval/evaluation_context.h"
#include "language/syntax_tree.h"
#include "number/number.h"
#include "support/error.h"
#include "support/time.h"

namespace vorelm {

// The local variables of one evaluation of a top-level tree or of one custom-function
// call; never shared between a caller and a callee. Few names live in one table, so a
// flat vector beats hashing, and an empty table allocates nothing.
class LocalVariables {
 public:
  const Number* find(std::string_view name) const;
  // Binds `name`, replacing an earlier binding.
  void set(std::string_view name, const Number& value);

 private:
  std::vector<std::pair<std::string, Number>> entries_;
};

// Nodes plus custom-function calls that may be nested in one evaluation. Parsed trees
// are at most a couple of hundred levels deep; only long chains of custom functions
// calling each other come near this. A level takes up to about a kilobyte of stack in
// optimised builds (several in sanitizer builds), so this stays well inside the usual
// 8 MiB thread stack.
inline constexpr uint32_t kMaxEvaluationDepth = 1500;

Result<Number> evaluate_number(const NumExpr& expr, EvaluationContext& context, LocalVariables& locals);

// Records in an aggregation the built-ins it names (its series function, and the mapping
// of a mapped series), so that its evaluation looks no name up; a name that is not a
// built-in stays unresolved and fails when evaluated, as it would by name.
void resolve_builtins(NumExpr::Aggregation& node);
Result<bool> evaluate_condition(const BoolExpr& expr, EvaluationContext& context, LocalVariables& locals);

Result<Number> call_custom_function(const CustomFunction& function, std::span<const Number> arguments,
                                    EvaluationContext& context);

// Continue (empty) or returned with a value.
using StatementOutcome = std::optional<Number>;
Result<StatementOutcome> run_statement(const Statement& statement, EvaluationContext& context, LocalVariables& locals);

// The reference the data source receives for `field`: its slot and key text from the
// context's table when it has one, otherwise a key composed through the registry into
// `key_storage`, which must outlive the reference.
Result<FieldRef> field_ref(const SimulationField& field, const EvaluationContext& context, std::string& key_storage);

// The value of a field that the context answers itself (the current time and the last
// update), or nullopt for a field that the data source reads.
std::optional<Number> context_field_value(const SimulationField& field, const EvaluationContext& context);

// The instant a window bound stands for. Fails when it leaves the representable range.
Result<UtcInstant> resolve_bound(const BoundExpr& bound, const EvaluationContext& context);

// Time in years of 365 days from `start_date` to `instant`: whole milliseconds
// (truncated toward zero) divided by 31,536,000,000 in double.
Number years_since(UtcInstant start_date, UtcInstant instant);

// Message helpers shared with checking and explanation.
Error undefined_function_error(std::string_view name, size_t argument_count);
Error undefined_local_variable_error(std::string_view name);
Error no_return_error();
Error evaluation_nesting_error();

}  // namespace vorelm
