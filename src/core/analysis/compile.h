// The compile step of expressions and conditions: parse the text, then resolve and
// check the tree against sealed parameters with no local names. The tree is dropped on
// any error, so a partly resolved tree is never kept.
#pragma once

#include <string_view>

#include "language/syntax_tree.h"
#include "params/signature.h"
#include "support/error.h"

namespace vorelm {

class SealedParameters;

struct CompiledExpression {
  NumExpr tree;
  // The signature of the sealed parameters the tree was checked against; evaluation
  // refuses parameters with another one.
  Signature parameter_signature;
};

struct CompiledCondition {
  BoolExpr tree;
  Signature parameter_signature;
};

Result<CompiledExpression> compile_expression(std::string_view text, const SealedParameters& parameters);
Result<CompiledCondition> compile_condition(std::string_view text, const SealedParameters& parameters);

}  // namespace vorelm
