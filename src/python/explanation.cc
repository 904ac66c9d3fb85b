/*
 * Builds the dict returned for an explanation: the result as a Python value and, when a NaN origin
 * is known, a readable text together with the parts it is made from (operation, cause, line,
 * column, excerpt, operands, calls, window). A place is located in a custom function's own source
 * when the origin lies in that function's body, and otherwise in the compiled text. Without an
 * origin the same keys are still present, set to None or to empty lists, so callers can index the
 * dict without checking first.
 */
#include "explanation.h"

#include "error_notes.h"
#include "language/grammar_error.h"
#include "module_state.h"
#include "python_error.h"

namespace vorelm {

namespace {

std::string cause_text(NanCause cause) {
  switch (cause) {
    case NanCause::Input: return "the input value is not representable (2**96 or more, or over 28 decimals)";
    case NanCause::Literal: return "the text writes a NaN";
    case NanCause::Overflow: return "the result leaves the decimal range (overflow)";
    case NanCause::DivisionByZero: return "division by zero";
    case NanCause::LogOfNonPositive: return "logarithm of zero or a negative number";
    case NanCause::LogBaseOne: return "logarithm to base 1";
    case NanCause::SqrtOfNegative: return "square root of a negative number";
    case NanCause::EmptyWindow: return "the window holds no point of the series";
    case NanCause::NoFiniteSeriesValue: return "the function has no finite value for the points in the window";
  }
  return std::string();
}

// A NaN number is written as "NaN", so operand lists read like "2, NaN".
std::string number_text(const Number& number) { return number.is_nan() ? "NaN" : number.to_string(); }

std::string joined(const std::vector<Number>& numbers) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) out += (i > 0 ? ", " : "") + number_text(numbers[i]);
  return out;
}

// The text `function`'s body was written in, or the text compiled.
const std::string& text_of(const CustomFunction* function, const std::string& source) {
  return function != nullptr ? function->source.text : source;
}

std::string where(const CustomFunction* function) {
  return function != nullptr ? "the body of custom function '" + function->name + "'" : "the text";
}

// "line L, column C of <where>:\n    <line>\n    ^", or "" when the place is unknown.
std::string place_text(SourceOffset at, const CustomFunction* function, const std::string& source) {
  const std::string& text = text_of(function, source);
  // An offset equal to the size is allowed and puts the caret after the last character; a larger
  // offset or an empty text gives no place.
  if (!at.known() || text.empty() || at.offset > text.size()) return std::string();
  std::string excerpt = caret_excerpt(text, at.offset);
  // caret_excerpt starts "line L, column C:"; name the text it is in.
  const std::size_t colon = excerpt.find(':');
  return excerpt.substr(0, colon) + " of " + where(function) + excerpt.substr(colon);
}

Result<PyRef> number_object(const Number& number) {
  if (const Decimal* decimal = number.decimal()) return decimal_to_python(*decimal);
  // A Number with no decimal maps to None, which matches the result key being None for a NaN.
  return PyRef::borrow(Py_None);
}

Result<void> set_item(PyObject* dict, const char* key, PyRef value) {
  // set_item accepts the possibly null result of the creating call, so a failed creation is
  // reported here and not separately at each call site.
  if (!value) return Unexpected(fetch_python_error());
  if (PyDict_SetItemString(dict, key, value.get()) < 0) return Unexpected(fetch_python_error());
  return {};
}

PyRef text_object(const std::string& text) { return new_text(text); }

PyRef size_object(std::size_t value) { return PyRef::steal(PyLong_FromSize_t(value)); }

std::string window_text(const ExplainedWindow& window) {
  // Example: "window 2024-... to ... holds 3 of the 10 points of 'temp'", followed by the span of
  // those points when both ends are known.
  std::string out = "window " + format_rfc3339_shortest(window.begin) + " to " + format_rfc3339_shortest(window.end) +
                    " holds " + std::to_string(window.points_in_window) + " of the " + std::to_string(window.points) +
                    " points of '" + window.key + "'";
  // The span is added only when both first and last are set.
  if (window.first && window.last)
    out += ", which run from " + format_rfc3339_shortest(*window.first) + " to " +
           format_rfc3339_shortest(*window.last);
  if (!window.mapping.empty()) out += " (values mapped through " + window.mapping + ")";
  return out;
}

Result<PyRef> window_object(const ExplainedWindow& window) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return Unexpected(fetch_python_error());
  VORELM_TRY(set_item(dict.get(), "key", text_object(window.key)));
  VORELM_TRY(set_item(dict.get(), "begin", text_object(format_rfc3339_shortest(window.begin))));
  VORELM_TRY(set_item(dict.get(), "end", text_object(format_rfc3339_shortest(window.end))));
  VORELM_TRY(set_item(dict.get(), "points", size_object(window.points)));
  VORELM_TRY(set_item(dict.get(), "points_in_window", size_object(window.points_in_window)));
  VORELM_TRY(set_item(dict.get(), "first",
                      window.first ? text_object(format_rfc3339_shortest(*window.first)) : PyRef::borrow(Py_None)));
  VORELM_TRY(set_item(dict.get(), "last",
                      window.last ? text_object(format_rfc3339_shortest(*window.last)) : PyRef::borrow(Py_None)));
  return dict;
}

std::string explanation_text(const NanOrigin& origin, const std::string& source) {
  std::string out = "the result is None: NaN first arose in ";
  // "field" and "literal" are special operation names; a windowed origin is a metric function, and
  // a one-character operation is an operator shown in quotes.
  if (origin.operation == "field") {
    out += "the value of field '" + origin.key + "'";
  } else if (origin.operation == "literal") {
    out += "a literal";
  } else if (origin.window) {
    out += "metric function '" + origin.operation + "'";
  } else if (origin.operation.size() == 1) {
    out += "'" + origin.operation + "'";
  } else {
    out += "function '" + origin.operation + "'";
  }
  out += ": " + cause_text(origin.cause);
  const std::string place = place_text(origin.at, origin.function, source);
  if (!place.empty()) out += "\nat " + place;
  if (!origin.operands.empty()) out += "\noperands: " + joined(origin.operands);
  if (origin.window) out += "\n" + window_text(*origin.window);
  for (const ExplainedCall& call : origin.calls) {
    out += "\ncalled through " + call.name + "(" + joined(call.arguments) + ")";
    // Each call is placed in the body of its own caller, or in the compiled text when the caller
    // is null.
    const std::string call_place = place_text(call.at, call.caller, source);
    if (!call_place.empty()) out += " at " + call_place;
  }
  return out;
}

}  // namespace

Result<PyRef> explanation_to_python(const Explanation& explanation, const std::string& source) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return Unexpected(fetch_python_error());
  VORELM_TRY(set_item(dict.get(), "result", VORELM_TRY(number_object(explanation.result))));
  const std::optional<NanOrigin>& origin = explanation.origin;
  // none holds a reference to Py_None that is kept for the window key at the end.
  PyRef none = PyRef::borrow(Py_None);
  if (!origin) {
    // These are the same keys the origin branch sets, so the shape of the dict does not depend on
    // whether the result is NaN.
    for (const char* key : {"text", "operation", "cause", "line", "column", "excerpt", "window"})
      VORELM_TRY(set_item(dict.get(), key, PyRef::borrow(Py_None)));
    VORELM_TRY(set_item(dict.get(), "operands", PyRef::steal(PyList_New(0))));
    VORELM_TRY(set_item(dict.get(), "calls", PyRef::steal(PyList_New(0))));
    return dict;
  }
  VORELM_TRY(set_item(dict.get(), "text", text_object(explanation_text(*origin, source))));
  VORELM_TRY(set_item(dict.get(), "operation", text_object(origin->operation)));
  VORELM_TRY(set_item(dict.get(), "cause", text_object(cause_text(origin->cause))));
  const std::string& text = text_of(origin->function, source);
  // These bounds are the ones place_text uses, so line, column and excerpt are either all set or
  // all None together.
  if (origin->at.known() && !text.empty() && origin->at.offset <= text.size()) {
    const TextLocation location = locate(text, origin->at.offset);
    VORELM_TRY(set_item(dict.get(), "line", size_object(location.line)));
    VORELM_TRY(set_item(dict.get(), "column", size_object(location.column)));
    VORELM_TRY(set_item(dict.get(), "excerpt", text_object(caret_excerpt(text, origin->at.offset))));
  } else {
    for (const char* key : {"line", "column", "excerpt"}) VORELM_TRY(set_item(dict.get(), key, PyRef::borrow(Py_None)));
  }
  PyRef operands = PyRef::steal(PyList_New(0));
  if (!operands) return Unexpected(fetch_python_error());
  for (const Number& operand : origin->operands) {
    PyRef value = VORELM_TRY(number_object(operand));
    if (PyList_Append(operands.get(), value.get()) < 0) return Unexpected(fetch_python_error());
  }
  VORELM_TRY(set_item(dict.get(), "operands", std::move(operands)));
  PyRef calls = PyRef::steal(PyList_New(0));
  if (!calls) return Unexpected(fetch_python_error());
  for (const ExplainedCall& call : origin->calls) {
    // Entries are plain strings such as "f(1, NaN)", without the places that the "text" value
    // includes.
    PyRef entry = text_object(call.name + "(" + joined(call.arguments) + ")");
    if (!entry || PyList_Append(calls.get(), entry.get()) < 0) return Unexpected(fetch_python_error());
  }
  VORELM_TRY(set_item(dict.get(), "calls", std::move(calls)));
  // window is a nested dict made by window_object, or None when the origin has no window.
  VORELM_TRY(set_item(dict.get(), "window", origin->window ? VORELM_TRY(window_object(*origin->window)) : std::move(none)));
  return dict;
}

}  // namespace vorelm
