// Entry points of the language grammar: whole texts to syntax trees.
//
// Each returns a tree whose identifiers are all `Identifier::Unchecked`, or an error:
// the grammar error "error at L:C: expected ..." when the text does not match; the
// nesting-limit error "error at L:C: nesting exceeds the limit of 200 levels" when the
// text nests deeper than kMaxTreeDepth;
// "while parsing float number '...'" (or integer number) with the conversion's reason as
// its cause when a number literal matches but cannot be converted.
#pragma once

#include <cstddef>
#include <string_view>

#include "language/syntax_tree.h"
#include "support/error.h"

namespace vorelm {

// The deepest tree the parsers build, and the deepest textual nesting (parentheses,
// call arguments, "NOT" operands, right operands of "**", blocks of "if") they follow.
// Every tree they return is at most this many levels deep, counting one level per node
// of NumExpr, BoolExpr and Statement. Checking, evaluation and pickling recurse once per
// level, and the binary stored form spends at most three container levels per tree
// level (a Call: a map, its payload array and the argument array), so 200 levels stay
// well inside that form's 1023-level reading limit together with the containers around
// a tree and inside a resolved field.
inline constexpr std::size_t kMaxTreeDepth = 200;

// `_ expression _` over the whole text.
Result<NumExpr> parse_expression(std::string_view text);
// `_ condition _` over the whole text.
Result<BoolExpr> parse_condition(std::string_view text);
// `_ "function" _ name _ "(" parameters ")" _ "{" _ statements _ "}" _` over the whole text.
Result<CustomFunction> parse_custom_function(std::string_view text);

}  // namespace vorelm
