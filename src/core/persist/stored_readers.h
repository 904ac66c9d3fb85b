// Builds the stored types back straight from JSON or MessagePack (a cursor at the value),
// by the same shapes the writers of stored_values.h produce, and accepting the
// alternative shapes of shape_reader.h. Nesting is bounded by the cursors' limits and
// by the stack check, so the recursion here is bounded too.
#pragma once

#include "analysis/compile.h"
#include "codec/value_cursor.h"
#include "language/syntax_tree.h"
#include "params/parameters.h"
#include "params/sealed_parameters.h"
#include "params/signature.h"
#include "support/error.h"
#include "support/time.h"

namespace vorelm::persist {

Result<NumExpr> read_num_expr(ValueCursor& in);
Result<BoolExpr> read_bool_expr(ValueCursor& in);
Result<CustomFunction> read_custom_function(ValueCursor& in);

// RFC 3339 date and time with any offset, converted to UTC.
Result<UtcInstant> read_start_date(ValueCursor& in);

// The parameters with their custom functions checked against the registry they come
// with (resolved fields must name registered protocols and fit their parsers).
Result<Parameters> read_parameters(ValueCursor& in);
Result<SealedParameters> read_sealed_parameters(ValueCursor& in);

// A compiled expression or condition: its tree, the signature it was compiled with and,
// when stored, the fingerprint of its fields.
Result<CompiledExpression> read_compiled_expression(ValueCursor& in);
Result<CompiledCondition> read_compiled_condition(ValueCursor& in);

}  // namespace vorelm::persist
