// Why an expression gave NaN: a second evaluation, run only when asked, that carries
// with every value the place its NaN came from. The evaluator itself traces nothing, so
// eval pays nothing for this.
//
// The explanation follows the NaN that reaches the result back through the operations
// that passed it on (an operation given a NaN operand gives NaN without being its
// cause) to the one that made it from ordinary operands, through local variables and
// custom-function calls. Leaves (literals, field values, aggregations) are evaluated by
// the evaluator itself, so the result is always the one eval gives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "eval/evaluation_context.h"
#include "language/syntax_tree.h"
#include "number/number.h"
#include "support/error.h"
#include "support/time.h"

namespace vorelm {

enum class NanCause {
  Input,                // a field's value is not representable (out of range, too many decimals)
  Literal,              // the text wrote a NaN
  Overflow,             // the exact result leaves the decimal range
  DivisionByZero,
  LogOfNonPositive,     // ln, log10 or log of zero or a negative number (either argument of log)
  LogBaseOne,           // log(x, 1)
  SqrtOfNegative,
  EmptyWindow,          // the aggregation's window holds no point of the series
  NoFiniteSeriesValue,  // the series function gives no finite value for the window's points
};

// A custom-function call on the way to the NaN.
struct ExplainedCall {
  std::string name;
  std::vector<Number> arguments;
  SourceOffset at;                       // where the call is written
  const CustomFunction* caller = nullptr;  // whose body holds the call; null: the text compiled
};

// The window of an aggregation that gave NaN, against the series it cut.
struct ExplainedWindow {
  std::string key;
  UtcInstant begin;
  UtcInstant end;
  std::size_t points = 0;            // in the whole series
  std::size_t points_in_window = 0;  // inside [begin, end]
  std::optional<UtcInstant> first;   // the series' first and last instants
  std::optional<UtcInstant> last;
  std::string mapping;  // the scalar function mapped over the values, if any
};

struct NanOrigin {
  std::string operation;  // "+", "-", "*", "/", "^", a function's name, "field", "literal"
  NanCause cause = NanCause::Overflow;
  SourceOffset at;                         // where the operation is written
  const CustomFunction* function = nullptr;  // whose body holds it; null: the text compiled
  std::vector<Number> operands;
  std::vector<ExplainedCall> calls;  // outermost first
  std::optional<ExplainedWindow> window;
  std::string key;  // the field's key text, for Input
};

struct Explanation {
  Number result;
  std::optional<NanOrigin> origin;  // set exactly when the result is NaN
};

// Evaluates as evaluate_number does (same result, same errors) and explains a NaN.
Result<Explanation> explain_number(const NumExpr& expr, EvaluationContext& context);

}  // namespace vorelm
