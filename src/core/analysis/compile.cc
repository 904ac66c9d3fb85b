/*
 * Compiles source text into an expression or condition tied to the sealed parameters: parse, check
 * with no local names, then fingerprint the fields the tree reads. Each step's error is returned
 * before the next step runs.
 */
#include "analysis/compile.h"

#include <utility>

#include "analysis/check_and_promote.h"
#include "language/parser.h"
#include "params/sealed_parameters.h"

namespace vorelm {

Result<CompiledExpression> compile_expression(std::string_view text, const SealedParameters& parameters) {
  NumExpr tree = VORELM_TRY(parse_expression(text));
  VORELM_TRY(check_expression(tree, parameters.parameters(), LocalSet{}));
  // The fingerprint is taken only after checking, because collecting fields fails internally on
  // identifiers that are still Unchecked.
  std::optional<FieldFingerprint> fingerprint = VORELM_TRY(field_fingerprint(tree, parameters));
  return CompiledExpression{std::move(tree), parameters.signature(), fingerprint};
}

Result<CompiledCondition> compile_condition(std::string_view text, const SealedParameters& parameters) {
  BoolExpr tree = VORELM_TRY(parse_condition(text));
  VORELM_TRY(check_condition(tree, parameters.parameters(), LocalSet{}));
  std::optional<FieldFingerprint> fingerprint = VORELM_TRY(field_fingerprint(tree, parameters));
  return CompiledCondition{std::move(tree), parameters.signature(), fingerprint};
}

}  // namespace vorelm
