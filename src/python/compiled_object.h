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
//   };
//
// and the method bodies below are instantiated once per class.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/collect_simulator_fields.h"
#include "analysis/field_fingerprint.h"
#include "borrow.h"
#include "class_support.h"
#include "conversions.h"
#include "eval/evaluation_context.h"
#include "eval/evaluator.h"
#include "eval/explainer.h"
#include "eval/field_slots.h"
#include "frame.h"
#include "language/debug_text.h"
#include "language/display_tree.h"
#include "language/tree_size.h"
#include "params/sealed_parameters.h"
#include "py_ref.h"
#include "replay_input.h"
#include "sealed_parameters.h"
#include "support/error.h"
#include "support/time.h"
#include "explanation.h"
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
  PyObject* timeseries;  // a dict, borrowed from the call
  std::optional<UtcInstant> last_update_time;
  UtcInstant current_time;
};

// Binds (with a fast path for four positional arguments) and converts eval's arguments.
Result<EvalArguments> eval_arguments(const MethodSignature& signature, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames);

// A display tree as nested dicts {"args": [...], "name": str}, keys in sorted order.
Result<PyRef> display_tree_to_python(const DisplayNode& node);
// The expected fields as a dict from key text to bool (a later duplicate wins).
Result<PyRef> expected_data_to_python(const std::vector<std::pair<std::string, bool>>& fields);
Result<PyRef> text_list_to_python(const std::vector<std::string>& texts);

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

// ---- method bodies -------------------------------------------------------------------------------

template <class Traits>
struct CompiledMethods {
  using Object = typename Traits::Object;
  using Compiled = typename Traits::Compiled;

  static Object* as_object(PyObject* self) { return reinterpret_cast<Object*>(self); }

  static Result<const Compiled*> initialised(const CompiledBody<Compiled>& body) {
    if (!body.compiled) return Unexpected(uninitialized_error(Traits::kClassName));
    return &*body.compiled;
  }

  static std::string qualified(std::string_view method) {
    return std::string(Traits::kClassName) + "." + std::string(method);
  }

  // The sealed content of `parameters` once it is known to be the one `compiled` was
  // checked against: uninitialised parameters first, then the signature, then the
  // meaning of the fields (once per sealed content).
  static Result<const SealedParameters*> matching_parameters(CompiledBody<Compiled>& body, const Compiled& compiled,
                                                             const SharedHold<SealedParametersObject>& parameters) {
    const SealedParameters* sealed = VORELM_TRY(sealed_content(parameters.body()));
    VORELM_TRY(sealed->check_signature(compiled.parameter_signature));
    const std::shared_ptr<const SealedParameters>& internal = parameters.body().internal;
    if (!same_content(body.fields_checked_for, internal)) {
      VORELM_TRY(check_field_fingerprint(compiled.tree, compiled.field_fingerprint, *sealed));
      body.fields_checked_for = internal;
    }
    return sealed;
  }

  // The key table for `parameters`, rebuilt when the latest one was made for others.
  static Result<std::shared_ptr<const FieldKeyTable>> field_keys(CompiledBody<Compiled>& body, const Compiled& compiled,
                                                                 const SealedParametersObject::Body& parameters) {
    if (body.keys && body.keys->built_for(parameters.internal)) return body.keys;
    std::shared_ptr<const FieldKeyTable> keys = VORELM_TRY(
        make_field_key_table(parameters.internal, build_field_slots(compiled.tree, *parameters.internal)));
    body.keys = keys;
    return keys;
  }

  static PyObject* new_object(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return run_frame([&]() -> Result<PyRef> {
      std::optional<CompileArguments> arguments =
          VORELM_TRY(compile_constructor_arguments(Traits::kClassName, args, kwargs));
      std::optional<Compiled> compiled;
      if (arguments) {
        compiled = VORELM_TRY_HELP(Traits::compile(arguments->input, *arguments->sealed),
                                   ErrorHelp::SourceText{std::string(arguments->input)});
      }
      Object* object = VORELM_TRY(allocate_object<Object>(type));
      PyRef result = PyRef::steal(reinterpret_cast<PyObject*>(object));
      object->body.set_compiled(std::move(compiled), arguments ? std::string(arguments->input) : std::string());
      return result;
    });
  }

  static PyObject* str(PyObject* self) {
    return run_frame([&]() -> Result<PyRef> {
      auto hold = VORELM_TRY(hold_shared(as_object(self)));
      const auto& compiled = hold.body().compiled;
      std::string text;
      if (compiled) {
        const std::string tree = debug_text(compiled->tree);
        text = compiled_object_text(Traits::kClassName, &tree, compiled->parameter_signature.value);
      } else {
        text = compiled_object_text(Traits::kClassName, nullptr, 0);
      }
      PyRef result = new_text(text);
      if (!result) return Unexpected(fetch_python_error());
      return result;
    });
  }

  static PyObject* repr(PyObject* self) {
    return run_frame([&]() -> Result<PyRef> {
      auto hold = VORELM_TRY(hold_shared(as_object(self)));
      const auto& compiled = hold.body().compiled;
      std::string text;
      if (compiled) {
        const TreeSize size = tree_size(compiled->tree);
        text = compiled_object_repr(Traits::kClassName, hold.body().source, &size, compiled->parameter_signature.hex());
      } else {
        text = compiled_object_repr(Traits::kClassName, std::string(), nullptr, std::string());
      }
      PyRef result = new_text(text);
      if (!result) return Unexpected(fetch_python_error());
      return result;
    });
  }

  static PyObject* eval(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const MethodSignature signature(qualified("eval"),
                                           {"parameters", "timeseries", "last_update_time", "current_time"}, 4);
    return with_evaluation_context(signature, self, args, nargs, kwnames,
                                   [](const Compiled& compiled, EvaluationContext& context, const std::string&) {
                                     return Traits::evaluate(compiled.tree, context);
                                   });
  }

  // Evaluates as eval does, and says where a NaN result came from (Expression only).
  static PyObject* explain(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const MethodSignature signature(qualified("explain"),
                                           {"parameters", "timeseries", "last_update_time", "current_time"}, 4);
    return with_evaluation_context(
        signature, self, args, nargs, kwnames,
        [](const Compiled& compiled, EvaluationContext& context, const std::string& source) -> Result<PyRef> {
          const Explanation explanation = VORELM_TRY(explain_number(compiled.tree, context));
          return explanation_to_python(explanation, source);
        });
  }

  // eval's frame: arguments, initialisation and signature checks, the key table, then
  // `body(compiled, context, source text)`.
  template <class Body>
  static PyObject* with_evaluation_context(const MethodSignature& signature, PyObject* self, PyObject* const* args,
                                           Py_ssize_t nargs, PyObject* kwnames, Body&& body) {
    return run_frame([&]() -> Result<PyRef> {
      EvalArguments arguments = VORELM_TRY(eval_arguments(signature, args, nargs, kwnames));
      auto hold = VORELM_TRY(hold_shared(as_object(self)));
      const Compiled* compiled = VORELM_TRY(initialised(hold.body()));
      const SealedParameters* sealed = VORELM_TRY(matching_parameters(hold.body(), *compiled, arguments.parameters));
      // Kept for the call: a nested eval of this object (from caller code that the
      // decoding runs) may replace the object's table.
      std::shared_ptr<const FieldKeyTable> keys =
          VORELM_TRY(field_keys(hold.body(), *compiled, arguments.parameters.body()));
      DictDataSource source(arguments.timeseries, keys.get());
      EvaluationContext context{source,
                                *sealed,
                                sealed->parameters().start_date(),
                                arguments.current_time,
                                arguments.last_update_time,
                                &keys->slots};
      return body(*compiled, context, hold.body().source);
    });
  }

  // eval at many instants, each as of that instant: the arguments of eval with a
  // sequence of instants in place of the current time, then the options of the class
  // (see Traits::replay_signature), which bind by keyword only.
  static PyObject* replay(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const MethodSignature signature = Traits::replay_signature(qualified("replay"));
    return run_frame([&]() -> Result<PyRef> {
      BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
      auto parameters = VORELM_TRY(bound.convert(0, to_instance<SealedParametersObject>));
      PyObject* timeseries = VORELM_TRY(bound.convert(1, to_dict));
      const std::vector<UtcInstant> instants = VORELM_TRY(bound.convert(3, to_replay_instants));
      const std::vector<std::optional<UtcInstant>> last_update_times = VORELM_TRY(bound.convert(
          2, [&](PyObject* object) { return to_replay_last_update_times(object, instants.size()); }));
      const BeforeData before_data = VORELM_TRY(bound.convert(4, to_before_data));
      auto hold = VORELM_TRY(hold_shared(as_object(self)));
      const Compiled* compiled = VORELM_TRY(initialised(hold.body()));
      const SealedParameters* sealed = VORELM_TRY(matching_parameters(hold.body(), *compiled, parameters));
      std::shared_ptr<const FieldKeyTable> keys = VORELM_TRY(field_keys(hold.body(), *compiled, parameters.body()));
      DictReplayEntries entries(timeseries, keys.get());
      const ReplayTimes times{instants, last_update_times};
      return Traits::replay(compiled->tree, bound, entries, *sealed, keys->slots, times, before_data);
    });
  }

  static PyObject* expected_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const MethodSignature signature(qualified("expected_data"), {"parameters"}, 1);
    return run_frame([&]() -> Result<PyRef> {
      BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
      auto parameters = VORELM_TRY(bound.convert(0, to_instance<SealedParametersObject>));
      auto hold = VORELM_TRY(hold_shared(as_object(self)));
      const Compiled* compiled = VORELM_TRY(initialised(hold.body()));
      const SealedParameters* sealed = VORELM_TRY(matching_parameters(hold.body(), *compiled, parameters));
      auto fields = VORELM_TRY(vorelm::expected_data(compiled->tree, *sealed));
      return expected_data_to_python(fields);
    });
  }

  static PyObject* expected_time_range(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const MethodSignature signature(qualified("expected_time_range"), {"parameters"}, 1);
    return run_frame([&]() -> Result<PyRef> {
      BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
      auto parameters = VORELM_TRY(bound.convert(0, to_instance<SealedParametersObject>));
      auto hold = VORELM_TRY(hold_shared(as_object(self)));
      const Compiled* compiled = VORELM_TRY(initialised(hold.body()));
      const SealedParameters* sealed = VORELM_TRY(matching_parameters(hold.body(), *compiled, parameters));
      return text_list_to_python(vorelm::expected_time_range(compiled->tree, *sealed));
    });
  }

  // Static: `self` is null.
  static PyObject* get_syntax_tree(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const MethodSignature signature(qualified("get_syntax_tree"), {"input", "parameters"}, 2, false);
    return run_frame([&]() -> Result<PyRef> {
      BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
      std::string_view input = VORELM_TRY(bound.convert(0, to_text));
      auto parameters = VORELM_TRY(bound.convert(1, to_instance<SealedParametersObject>));
      const SealedParameters* sealed = VORELM_TRY(sealed_content(parameters.body()));
      auto tree = VORELM_TRY_HELP(Traits::parse(input), ErrorHelp::SourceText{std::string(input)});
      // As written: identifiers show the user's text, not the fields they resolve to.
      const DisplayNode display = display_tree(tree);
      VORELM_TRY_HELP(Traits::check(tree, *sealed), ErrorHelp::SourceText{std::string(input)});
      return display_tree_to_python(display);
    });
  }
};

}  // namespace vorelm
