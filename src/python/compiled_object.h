// What Expression and Condition share. The two classes differ only in the grammar
// entry, the tree kind and the result of eval, which a traits type supplies:
//
//   struct ExpressionTraits {
//     using Object = ExpressionObject;          // PyObject_HEAD + Body (see CompiledBody)
//     using Compiled = CompiledExpression;      // tree + parameter_signature
//     static constexpr std::string_view kClassName = "Expression";
//     static Result<Compiled> compile(std::string_view input, const SealedParameters&);
//     static Result<decltype(Compiled::tree)> parse(std::string_view input);
//     static Result<void> check(decltype(Compiled::tree)&, const SealedParameters&);
//     static Result<PyRef> evaluate(const decltype(Compiled::tree)&, EvaluationContext&);
//     static constexpr char kEvalDoc[] = "eval($self, ...)\n--\n\n...";  // and kReplayDoc, kExplainDoc
//   };
//
// and the methods of CompiledMethods are instantiated once per class, in compiled_object.cc.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "borrow.h"
#include "class_support.h"
#include "conversions.h"
#include "eval/evaluation_context.h"
#include "eval/evaluator.h"
#include "eval/field_slots.h"
#include "frame.h"
#include "language/display_tree.h"
#include "language/tree_size.h"
#include "params/sealed_parameters.h"
#include "py_ref.h"
#include "replay_input.h"
#include "sealed_parameters.h"
#include "support/error.h"
#include "support/time.h"
#include "timeseries_input.h"

namespace vorelm {

// The C++ members of an Expression or Condition object.
template <class Compiled>
struct CompiledBody {
  BorrowFlag borrow;
  // The checked tree and the signature of the parameters it was checked against;
  // absent while the object is uninitialised. Replace it only through
  // set_compiled(), which also drops the key table built for the old tree.
  std::optional<Compiled> compiled;
  // The key texts of the tree's fields for the parameters of the latest evaluation.
  std::shared_ptr<const FieldKeyTable> keys;
  // The sealed content the fields were last found to mean the same data in, so that
  // repeated calls with the same parameters compare no keys.
  std::weak_ptr<const SealedParameters> fields_checked_for;
  // The text compiled, for repr and explanations; empty when the state was restored
  // from a pickle, which does not store it.
  std::string source;

  void set_compiled(std::optional<Compiled> value, std::string source_text = std::string()) {
    compiled = std::move(value);
    keys.reset();
    fields_checked_for.reset();
    source = std::move(source_text);
  }
};

// ---- shared steps (compiled_object.cc) ---------------------------------------------------------

struct CompileArguments {
  std::string_view input;
  SharedHold<SealedParametersObject> parameters;  // held for the constructor call
  const SealedParameters* sealed;
};

// Reads the constructor's positional arguments: none gives nullopt (an uninitialised
// object); two give the input and the initialised sealed parameters, converted in
// that order with unprefixed conversion messages; any other count is "Invalid args";
// a keyword is an unexpected keyword argument of `class_name`.__new__.
Result<std::optional<CompileArguments>> compile_constructor_arguments(std::string_view class_name, PyObject* args,
                                                                      PyObject* kwargs);

// The converted arguments of eval, in parameter order.
struct EvalArguments {
  SharedHold<SealedParametersObject> parameters;
  TimeseriesInput timeseries;  // borrows the call's dict or table
  std::optional<UtcInstant> last_update_time;
  UtcInstant current_time;
};

// Binds (with a fast path for four positional arguments) and converts eval's arguments;
// `decimals` is the keyword-only argument that follows them.
Result<EvalArguments> eval_arguments(const MethodSignature& signature, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames);

// A display tree as nested dicts {"args": [...], "name": str}, keys in sorted order.
Result<PyRef> display_tree_to_python(const DisplayNode& node);
// The expected fields as a dict from key text to bool (a later duplicate wins).
Result<PyRef> expected_data_to_python(const std::vector<std::pair<std::string, bool>>& fields);
Result<PyRef> text_list_to_python(const std::vector<std::string>& texts);
// Look-backs as a dict from key text to datetime.timedelta, or None where unbounded.
Result<PyRef> lookbacks_to_python(const std::vector<std::pair<std::string, std::optional<int64_t>>>& lookbacks);

// "<vorelm.Class 'text' nodes=N fields=M signature=HEX>", the text cut short when long.
std::string compiled_object_repr(std::string_view class_name, const std::string& source, const TreeSize* size,
                                 const std::string& signature_hex);

// "<Class> { None }", or "<Class> { tree: <debug text>, parameter_signature: <decimal> }".
std::string compiled_object_text(std::string_view class_name, const std::string* tree_debug_text,
                                 uint64_t parameter_signature);

template <class Method>
inline PyCFunction as_pycfunction(Method method) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(method));
}

inline constexpr int kFastcallMethod = METH_FASTCALL | METH_KEYWORDS;

// The docstrings of the methods whose text the two classes share; the first line of
// each is also the signature the method binds its arguments by (text_signature.h).
inline constexpr char kExpectedDataDoc[] =
    "expected_data($self, parameters)\n--\n\n"
    "Returns a dictionary of the expected fields.\n\n"
    "The value is false if an instant value is needed, true if a timeseries is expected";
inline constexpr char kExpectedTimeRangeDoc[] = "expected_time_range($self, parameters)\n--\n\n";
inline constexpr char kLookbackDoc[] =
    "lookback($self, parameters)\n--\n\n"
    "How far back each field is read: a dict from key text to the longest look-back before the\n"
    "current time as a datetime.timedelta (timedelta(0) for a value read at the current time), or None\n"
    "when no duration bounds it (a window from the last update or from an exact time, or a daily\n"
    "function, which reads the whole series).";
inline constexpr char kGetSyntaxTreeDoc[] = "get_syntax_tree(input, parameters)\n--\n\n";
inline constexpr char kCompiledTextDoc[] =
    "The text this object was compiled from; None when it was restored from a pickle (the stored form keeps no text).";

// ---- methods (compiled_object.cc, instantiated there for ExpressionTraits and ConditionTraits) ----

template <class Traits>
struct CompiledMethods {
  using Object = typename Traits::Object;
  using Compiled = typename Traits::Compiled;
  static Object* as_object(PyObject* self) { return reinterpret_cast<Object*>(self); }
  static Result<const Compiled*> initialised(const CompiledBody<Compiled>& body);
  // The sealed content of `parameters` once it is known to be the one `compiled` was
  // checked against: uninitialised parameters first, then the signature, then the
  // meaning of the fields (once per sealed content).
  static Result<const SealedParameters*> matching_parameters(CompiledBody<Compiled>& body, const Compiled& compiled,
                                                             const SharedHold<SealedParametersObject>& parameters);
  // The key table for `parameters`, rebuilt when the latest one was made for others.
  static Result<std::shared_ptr<const FieldKeyTable>> field_keys(CompiledBody<Compiled>& body, const Compiled& compiled,
                                                                 const SealedParametersObject::Body& parameters);
  static PyObject* new_object(PyTypeObject* type, PyObject* args, PyObject* kwargs);
  static PyObject* str(PyObject* self);
  static PyObject* repr(PyObject* self);
  // The `text` property: the source text, None when restored from a stored form.
  static PyObject* text(PyObject* self, void*);
  static PyObject* eval(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
  // Evaluates as eval does, and says where a NaN result came from (Expression only).
  static PyObject* explain(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
  // eval's frame: arguments, initialisation and signature checks, the key table, then
  // `body(compiled, context, source text)`.
  template <class Body>
  static PyObject* with_evaluation_context(const MethodSignature& signature, PyObject* self, PyObject* const* args,
                                           Py_ssize_t nargs, PyObject* kwnames, Body&& body);
  // eval at many instants, each as of that instant: the arguments of eval with a
  // sequence of instants in place of the current time, then the options of the class
  // (see Traits::kReplayDoc), which bind by keyword only.
  static PyObject* replay(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
  static PyObject* expected_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
  static PyObject* expected_time_range(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
  static PyObject* lookback(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
  // Static: `self` is null.
  static PyObject* get_syntax_tree(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
};

}  // namespace vorelm
