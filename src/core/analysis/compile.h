// The compile step of expressions and conditions: parse the text, then resolve and
// check the tree against sealed parameters with no local names. The tree is dropped on
// any error, so a partly resolved tree is never kept.
#pragma once

#include <optional>
#include <string_view>

#include "analysis/field_fingerprint.h"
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
  // What the tree's fields meant then; evaluation refuses parameters in which they mean
  // something else. Absent for a tree without registry fields and for older states.
  std::optional<FieldFingerprint> field_fingerprint;
};

struct CompiledCondition {
  BoolExpr tree;
  Signature parameter_signature;
  std::optional<FieldFingerprint> field_fingerprint;
};

Result<CompiledExpression> compile_expression(std::string_view text, const SealedParameters& parameters);
Result<CompiledCondition> compile_condition(std::string_view text, const SealedParameters& parameters);

}  // namespace vorelm
