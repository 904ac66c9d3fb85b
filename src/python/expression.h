// The Python class Expression: a numeric expression compiled against sealed
// parameters, evaluated to a decimal.Decimal (None for an abnormal value).
#pragma once

#include <string_view>

#include "analysis/compile.h"
#include "compiled_object.h"
#include "module_state.h"
#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

struct ExpressionObject {
  PyObject_HEAD
  using Body = CompiledBody<CompiledExpression>;
  Body body;

  static constexpr std::string_view kClassName = "Expression";
  static PyTypeObject* python_type() { return module_state().expression_type; }
};

// What Expression supplies to CompiledMethods (see compiled_object.h).
struct ExpressionTraits {
  using Object = ExpressionObject;
  using Compiled = CompiledExpression;
  static constexpr std::string_view kClassName = ExpressionObject::kClassName;
  // Docstrings whose first line is also the signature that binds the arguments.
  static constexpr char kEvalDoc[] =
      "eval($self, parameters, timeseries, last_update_time, current_time, *, decimals=None)\n--\n\n"
      "Evaluate expression and return the result as a Decimal\n\nNone to represent abnormal values";
  static constexpr char kReplayDoc[] =
      "replay($self, parameters, timeseries, last_update_time, instants, *, before_data='raise', "
      "output='decimal', decimals=None)\n--\n\n"
      "Evaluate expression at each instant as of that instant: element i is eval at instants[i] over the\n"
      "timeseries cut to their points at or before it.\n\n"
      "last_update_time is None, one datetime, or one per instant. Returns a list of Decimal / None; with\n"
      "output='float' a float64 array with NaN for None; with output='arrow' a vorelm.Column of exact\n"
      "decimals (null for None) that pyarrow, Polars and pandas read without a copy; with output='pandas'\n"
      "(float64) or 'pandas-decimal' (Arrow decimals, exact) a pandas Series indexed by the instants. With before_data='missing', an instant at which an\n"
      "input has no point yet gives None instead of raising EmptyTimeseriesError.";
  static constexpr char kExplainDoc[] =
      "explain($self, parameters, timeseries, last_update_time, current_time, *, decimals=None)\n--\n\n"
      "Evaluate as eval does and say where a None result came from\n\n"
      "Returns a dict: result (as eval returns it), and when it is None the operation whose NaN reached it, "
      "its cause, line, column and excerpt in the text, its operands, the custom-function calls that led "
      "there, the aggregation window when one was empty, and all of it worded as text";
  static constexpr size_t kReplayDecimalsIndex = 6;
  static Result<Compiled> compile(std::string_view input, const SealedParameters& parameters);
  static Result<NumExpr> parse(std::string_view input);
  static Result<void> check(NumExpr& tree, const SealedParameters& parameters);
  // None for NaN; otherwise decimal.Decimal of the canonical text, so the scale survives.
  static Result<PyRef> evaluate(const NumExpr& tree, EvaluationContext& context);
  // Float output may slide sums and means across instants (see as_of_data_source.h).
  static Result<PyRef> replay(const NumExpr& tree, const BoundArguments& bound, ReplayEntries& entries,
                              const SealedParameters& sealed, const FieldSlots& slots, const ReplayTimes& times,
                              BeforeData before_data);
};

Result<PyTypeObject*> expression_type();

}  // namespace vorelm
