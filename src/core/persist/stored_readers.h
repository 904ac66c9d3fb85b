// Builds the stored types back from a document value (JSON or MessagePack), by the same
// shapes the writers of stored_values.h produce, and accepting the alternative shapes
// of doc_reader.h. Nesting is bounded by the document readers' limits, so the recursion
// here is bounded too.
#pragma once

#include "analysis/compile.h"
#include "codec/doc_value.h"
#include "language/syntax_tree.h"
#include "params/parameters.h"
#include "params/sealed_parameters.h"
#include "params/signature.h"
#include "support/error.h"
#include "support/time.h"

namespace vorelm::persist {

Result<NumExpr> read_num_expr(const DocValue& value);
Result<BoolExpr> read_bool_expr(const DocValue& value);
Result<CustomFunction> read_custom_function(const DocValue& value);

// RFC 3339 date and time with any offset, converted to UTC.
Result<UtcInstant> read_start_date(const DocValue& value);

// The parameters with their custom functions checked against the registry they come
// with (resolved fields must name registered protocols and fit their parsers).
Result<Parameters> read_parameters(const DocValue& value);
Result<SealedParameters> read_sealed_parameters(const DocValue& value);

// A compiled expression or condition: its tree, the signature it was compiled with and,
// when stored, the fingerprint of its fields.
Result<CompiledExpression> read_compiled_expression(const DocValue& value);
Result<CompiledCondition> read_compiled_condition(const DocValue& value);

}  // namespace vorelm::persist
