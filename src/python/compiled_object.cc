/*
 * Implements, once for all compiled classes, the Python methods of an object that holds a compiled
 * tree, with ExpressionTraits and ConditionTraits supplying the class name, docstrings and the
 * parse, check, compile, evaluate and replay steps. The evaluating and querying methods bind and
 * convert their arguments, then take a shared hold on self, then check that the object is
 * initialised and that the sealed parameters match it, and only then walk the tree. Each object's
 * body caches the parameters whose field fingerprint last passed and the field key table built for
 * them, so repeated calls with the same parameters skip both. Free helpers turn the core's results
 * into dicts, lists and text.
 */
#include "compiled_object.h"

#include "analysis/collect_simulator_fields.h"
#include "analysis/field_fingerprint.h"
#include "condition.h"
#include "display.h"
#include "eval/explainer.h"
#include "explanation.h"
#include "expression.h"
#include "language/debug_text.h"
#include "module_state.h"
#include "series_history.h"
#include "support/stack_limit.h"
#include "instant_arrays.h"
#include "utc_datetime.h"

namespace vorelm {

// No keyword is accepted; the first one found is named in the error. With no arguments the result
// is empty and the object is made uninitialised; otherwise exactly two are needed, the text and a
// sealed parameters object. The shared hold on the parameters travels in the result, so the sealed
// pointer from it stays usable and the parameters cannot be held exclusively until compiling has
// finished.
Result<std::optional<CompileArguments>> compile_constructor_arguments(std::string_view class_name, PyObject* args,
                                                                      PyObject* kwargs) {
  if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0) {
    Py_ssize_t position = 0;
    PyObject *key, *value;
    PyDict_Next(kwargs, &position, &key, &value);
    return Unexpected(unexpected_keyword_error(std::string(class_name) + ".__new__", key));
  }
  Py_ssize_t count = PyTuple_GET_SIZE(args);
  if (count == 0) return std::optional<CompileArguments>();
  if (count != 2) return Unexpected(invalid_args_error());
  std::string_view input = VORELM_TRY(to_text(PyTuple_GET_ITEM(args, 0)));
  SharedHold<SealedParametersObject> parameters =
      VORELM_TRY(to_instance<SealedParametersObject>(PyTuple_GET_ITEM(args, 1)));
  const SealedParameters* sealed = VORELM_TRY(sealed_content(parameters.body()));
  return std::optional<CompileArguments>(CompileArguments{input, std::move(parameters), sealed});
}

namespace {

// On failure the error is prefixed with that argument's name from the signature, so messages say
// which argument was wrong.
template <class Convert>
auto convert_argument(const MethodSignature& signature, size_t index, PyObject* value, Convert&& convert)
    -> std::invoke_result_t<Convert, PyObject*> {
  auto result = convert(value);
  if (!result) return Unexpected(with_argument_name(signature.name(index), std::move(result).error()));
  return result;
}

}  // namespace

Result<EvalArguments> eval_arguments(const MethodSignature& signature, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  // The common call passes all four by position: no binding needed.
  PyObject* values[5] = {};
  // Exactly four positional arguments with no keywords skip binding; the fifth slot then stays
  // null and is read as not given.
  if (kwnames == nullptr && nargs == 4) {
    for (size_t i = 0; i < 4; ++i) values[i] = args[i];
  } else {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    for (size_t i = 0; i < 5; ++i) values[i] = bound.get(i);
  }
  // Conversion runs in argument order, so with several bad arguments the first one is reported.
  auto parameters = VORELM_TRY(convert_argument(signature, 0, values[0], to_instance<SealedParametersObject>));
  // A dict with no fifth argument is wrapped by of_dict without a conversion that can fail;
  // anything else goes through from, whose errors name argument 1.
  TimeseriesInput timeseries = PyDict_Check(values[1]) && values[4] == nullptr
                                   ? TimeseriesInput::of_dict(values[1])
                                   : VORELM_TRY(convert_argument(signature, 1, values[1], [&](PyObject* object) {
                                       return TimeseriesInput::from(object, values[4]);
                                     }));
  std::optional<UtcInstant> last_update_time =
      VORELM_TRY(convert_argument(signature, 2, values[2], to_optional_instant));
  UtcInstant current_time = VORELM_TRY(convert_argument(signature, 3, values[3], to_instant));
  return EvalArguments{std::move(parameters), std::move(timeseries), last_update_time, current_time};
}

// Recurses once per tree level. Each child's reference is handed to the list, since
// PyList_SET_ITEM takes it over; name and dict are checked together with the two insertions, and
// any failure drops the partly built list.
Result<PyRef> display_tree_to_python(const DisplayNode& node) {
  PyObject* args_key = VORELM_TRY(interned_text("args"));
  PyObject* name_key = VORELM_TRY(interned_text("name"));
  PyRef args = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(node.args.size())));
  if (!args) return Unexpected(fetch_python_error());
  for (size_t i = 0; i < node.args.size(); ++i) {
    PyRef child = VORELM_TRY(display_tree_to_python(node.args[i]));
    PyList_SET_ITEM(args.get(), static_cast<Py_ssize_t>(i), child.release());
  }
  PyRef name = new_text(node.name);
  PyRef dict = PyRef::steal(PyDict_New());
  // Keys in sorted order: "args" before "name".
  if (!name || !dict || PyDict_SetItem(dict.get(), args_key, args.get()) < 0 ||
      PyDict_SetItem(dict.get(), name_key, name.get()) < 0) {
    return Unexpected(fetch_python_error());
  }
  return dict;
}

// Each key maps to True or False from its flag; a repeated key keeps its last flag, since dict
// insertion overwrites.
Result<PyRef> expected_data_to_python(const std::vector<std::pair<std::string, bool>>& fields) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return Unexpected(fetch_python_error());
  for (const auto& [key, series] : fields) {
    PyRef text = new_text(key);
    if (!text || PyDict_SetItem(dict.get(), text.get(), series ? Py_True : Py_False) < 0) {
      return Unexpected(fetch_python_error());
    }
  }
  return dict;
}

// Keeps the order of texts; the list takes over each new string's reference.
Result<PyRef> text_list_to_python(const std::vector<std::string>& texts) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  if (!list) return Unexpected(fetch_python_error());
  for (size_t i = 0; i < texts.size(); ++i) {
    PyRef text = new_text(texts[i]);
    if (!text) return Unexpected(fetch_python_error());
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), text.release());
  }
  return list;
}

// A key with no seconds maps to None, otherwise to the timedelta made from them; a failed
// conversion returns before the key is inserted.
Result<PyRef> lookbacks_to_python(const std::vector<std::pair<std::string, std::optional<int64_t>>>& lookbacks) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return Unexpected(fetch_python_error());
  for (const auto& [key, seconds] : lookbacks) {
    PyRef text = new_text(key);
    PyRef duration = seconds ? VORELM_TRY(seconds_to_timedelta(*seconds)) : PyRef::borrow(Py_None);
    if (!text || PyDict_SetItem(dict.get(), text.get(), duration.get()) < 0) return Unexpected(fetch_python_error());
  }
  return dict;
}

// For a class named Name, a null tree text gives Name { None }, otherwise Name { tree: <text>,
// parameter_signature: <decimal number> }.
std::string compiled_object_text(std::string_view class_name, const std::string* tree_debug_text,
                                 uint64_t parameter_signature) {
  if (tree_debug_text == nullptr) return std::string(class_name) + " { None }";
  return std::string(class_name) + " { tree: " + *tree_debug_text +
         ", parameter_signature: " + std::to_string(parameter_signature) + " }";
}

// A null size means uninitialised; an empty source with a size means the object holds a tree but
// no text.
std::string compiled_object_repr(std::string_view class_name, const std::string& source, const TreeSize* size,
                                 const std::string& signature_hex) {
  std::string out = "<vorelm." + std::string(class_name);
  if (size == nullptr) return out + " uninitialised>";
  // Long texts are cut on a character boundary: a repr is one readable line.
  constexpr std::size_t kShown = 80;
  if (source.empty()) {
    out += " (restored; the text is not stored)";
  } else {
    std::string shown = source.size() > kShown ? source.substr(0, kShown) : source;
    // After the cut to 80 bytes, bytes are dropped while the next unshown byte is a UTF-8
    // continuation byte (10xxxxxx). For an 81-byte text whose bytes 79 and 80 form one character,
    // source[80] is a continuation byte, so byte 79 goes and 79 bytes are shown.
    while (shown.size() < source.size() && !shown.empty() && (static_cast<unsigned char>(source[shown.size()]) & 0xC0) == 0x80)
      shown.pop_back();
    // Only single-byte controls are replaced, which never touches part of a multi-byte character.
    for (char& c : shown)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    out += " '" + shown + (shown.size() < source.size() ? "...'" : "'");
  }
  return out + " nodes=" + std::to_string(size->nodes) + " fields=" + std::to_string(size->fields) +
         " signature=" + signature_hex + ">";
}

// ---- methods ---------------------------------------------------------------------------------------

template <class Traits>
auto CompiledMethods<Traits>::initialised(const CompiledBody<Compiled>& body) -> Result<const Compiled*> {
  // An object made with no arguments has no compiled value and is refused with ValueError
  // Uninitialized <class name>.
  if (!body.compiled) return Unexpected(uninitialized_error(Traits::kClassName));
  return &*body.compiled;
}

template <class Traits>
auto CompiledMethods<Traits>::matching_parameters(CompiledBody<Compiled>& body, const Compiled& compiled,
                                                  const SharedHold<SealedParametersObject>& parameters)
    -> Result<const SealedParameters*> {
  const SealedParameters* sealed = VORELM_TRY(sealed_content(parameters.body()));
  VORELM_TRY(sealed->check_signature(compiled.parameter_signature));
  const std::shared_ptr<const SealedParameters>& internal = parameters.body().internal;
  // The signature check runs every call; the fingerprint check walks the tree, so it runs only
  // when the parameters differ from the last ones that passed, and they are recorded only after
  // passing.
  if (!same_content(body.fields_checked_for, internal)) {
    VORELM_TRY(check_field_fingerprint(compiled.tree, compiled.field_fingerprint, *sealed));
    body.fields_checked_for = internal;
  }
  return sealed;
}

template <class Traits>
auto CompiledMethods<Traits>::field_keys(CompiledBody<Compiled>& body, const Compiled& compiled,
                                         const SealedParametersObject::Body& parameters)
    -> Result<std::shared_ptr<const FieldKeyTable>> {
  // Reused while built for the same parameters; otherwise a new table replaces the cached one, and
  // callers holding the old shared_ptr keep it until they finish.
  if (body.keys && body.keys->built_for(parameters.internal)) return body.keys;
  std::shared_ptr<const FieldKeyTable> keys = VORELM_TRY(
      make_field_key_table(parameters.internal, build_field_slots(compiled.tree, *parameters.internal)));
  body.keys = keys;
  return keys;
}

template <class Traits>
auto CompiledMethods<Traits>::new_object(PyTypeObject* type, PyObject* args, PyObject* kwargs) -> PyObject* {
  return run_frame([&]() -> Result<PyRef> {
    std::optional<CompileArguments> arguments =
        VORELM_TRY(compile_constructor_arguments(Traits::kClassName, args, kwargs));
    std::optional<Compiled> compiled;
    // Compiling comes before allocation, so a failed compile leaves no object, and its error
    // carries the source text.
    if (arguments) {
      compiled = VORELM_TRY_HELP(Traits::compile(arguments->input, *arguments->sealed),
                                 ErrorHelp::SourceText{std::string(arguments->input)});
    }
    Object* object = VORELM_TRY(allocate_object<Object>(type));
    PyRef result = PyRef::steal(reinterpret_cast<PyObject*>(object));
    // An object made without arguments stores no compiled value and an empty source.
    object->body.set_compiled(std::move(compiled), arguments ? std::string(arguments->input) : std::string());
    return result;
  });
}

template <class Traits>
auto CompiledMethods<Traits>::str(PyObject* self) -> PyObject* {
  return run_frame([&]() -> Result<PyRef> {
    // Fails with RuntimeError Already mutably borrowed if a call is holding self exclusively.
    auto hold = VORELM_TRY(hold_shared(as_object(self)));
    const auto& compiled = hold.body().compiled;
    std::string text;
    if (compiled) {
      // with_walk_stack's own failure is returned like any other error.
      const std::string tree = VORELM_TRY(with_walk_stack([&] { return debug_text(compiled->tree); }));
      text = compiled_object_text(Traits::kClassName, &tree, compiled->parameter_signature.value);
    } else {
      text = compiled_object_text(Traits::kClassName, nullptr, 0);
    }
    PyRef result = new_text(text);
    if (!result) return Unexpected(fetch_python_error());
    return result;
  });
}

template <class Traits>
auto CompiledMethods<Traits>::repr(PyObject* self) -> PyObject* {
  return run_frame([&]() -> Result<PyRef> {
    auto hold = VORELM_TRY(hold_shared(as_object(self)));
    const auto& compiled = hold.body().compiled;
    std::string text;
    if (compiled) {
      const TreeSize size = VORELM_TRY(with_walk_stack([&] { return tree_size(compiled->tree); }));
      // repr shows the signature in hex, where str shows its decimal value.
      text = compiled_object_repr(Traits::kClassName, hold.body().source, &size, compiled->parameter_signature.hex());
    } else {
      text = compiled_object_repr(Traits::kClassName, std::string(), nullptr, std::string());
    }
    PyRef result = new_text(text);
    if (!result) return Unexpected(fetch_python_error());
    return result;
  });
}

template <class Traits>
auto CompiledMethods<Traits>::text(PyObject* self, void*) -> PyObject* {
  return run_frame([&]() -> Result<PyRef> {
    auto hold = VORELM_TRY(hold_shared(as_object(self)));
    const std::string& source = hold.body().source;
    // None both for an uninitialised object and for one holding no source text.
    if (!hold.body().compiled || source.empty()) return PyRef::borrow(Py_None);
    PyRef result = new_text(source);
    if (!result) return Unexpected(fetch_python_error());
    return result;
  });
}

template <class Traits>
auto CompiledMethods<Traits>::eval(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) -> PyObject* {
  static const MethodSignature signature(text_signature(Traits::kEvalDoc), Traits::kClassName);
  return with_evaluation_context(signature, self, args, nargs, kwnames,
                                 [](const Compiled& compiled, EvaluationContext& context, const std::string&) {
                                   // eval ignores the source text; explain passes it on to the
                                   // explanation.
                                   return Traits::evaluate(compiled.tree, context);
                                 });
}

template <class Traits>
auto CompiledMethods<Traits>::explain(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) -> PyObject* {
  static const MethodSignature signature(text_signature(Traits::kExplainDoc), Traits::kClassName);
  return with_evaluation_context(
      signature, self, args, nargs, kwnames,
      [](const Compiled& compiled, EvaluationContext& context, const std::string& source) -> Result<PyRef> {
        const Explanation explanation = VORELM_TRY(explain_number(compiled.tree, context));
        // A dict that notebooks also show as HTML.
        PyRef fields = VORELM_TRY(explanation_to_python(explanation, source));
        return call_display("Explanation", fields.get());
      });
}

template <class Traits>
template <class Body>
auto CompiledMethods<Traits>::with_evaluation_context(const MethodSignature& signature, PyObject* self,
                                                      PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                                      Body&& body) -> PyObject* {
  return run_frame([&]() -> Result<PyRef> {
    // Arguments are converted before self is held, so argument errors come before the
    // uninitialised check.
    EvalArguments arguments = VORELM_TRY(eval_arguments(signature, args, nargs, kwnames));
    auto hold = VORELM_TRY(hold_shared(as_object(self)));
    const Compiled* compiled = VORELM_TRY(initialised(hold.body()));
    const SealedParameters* sealed = VORELM_TRY(matching_parameters(hold.body(), *compiled, arguments.parameters));
    // Kept for the call: a nested eval of this object (from caller code that the
    // decoding runs) may replace the object's table.
    std::shared_ptr<const FieldKeyTable> keys =
        VORELM_TRY(field_keys(hold.body(), *compiled, arguments.parameters.body()));
    DictDataSource source(arguments.timeseries, keys.get());
    // The context borrows source, sealed and keys->slots; keys and arguments are locals of this
    // frame, so they outlive body.
    EvaluationContext context{source,
                              *sealed,
                              sealed->parameters().start_date(),
                              arguments.current_time,
                              arguments.last_update_time,
                              &keys->slots};
    return body(*compiled, context, hold.body().source);
  });
}

template <class Traits>
auto CompiledMethods<Traits>::replay(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) -> PyObject* {
  static const MethodSignature signature(text_signature(Traits::kReplayDoc), Traits::kClassName);
  return run_frame([&]() -> Result<PyRef> {
    // Every argument is bound, so Traits::replay can read further options from bound.
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    auto parameters = VORELM_TRY(bound.convert(0, to_instance<SealedParametersObject>));
    const TimeseriesInput timeseries = VORELM_TRY(bound.convert(1, [&](PyObject* object) {
      return TimeseriesInput::from(object, bound.get(Traits::kReplayDecimalsIndex));
    }));
    // Instants (argument 3) are converted before the last update times (argument 2), whose
    // conversion receives their count.
    const std::vector<UtcInstant> instants = VORELM_TRY(bound.convert(3, to_replay_instants));
    const std::vector<std::optional<UtcInstant>> last_update_times = VORELM_TRY(bound.convert(
        2, [&](PyObject* object) { return to_replay_last_update_times(object, instants.size()); }));
    const BeforeData before_data = VORELM_TRY(bound.convert(4, to_before_data));
    auto hold = VORELM_TRY(hold_shared(as_object(self)));
    const Compiled* compiled = VORELM_TRY(initialised(hold.body()));
    const SealedParameters* sealed = VORELM_TRY(matching_parameters(hold.body(), *compiled, parameters));
    std::shared_ptr<const FieldKeyTable> keys = VORELM_TRY(field_keys(hold.body(), *compiled, parameters.body()));
    // The history is checked before any entry is built or the replay starts.
    VORELM_TRY(check_replay_history(timeseries, *keys, *sealed, instants, last_update_times));
    DictReplayEntries entries(timeseries, keys.get());
    const ReplayTimes times{instants, last_update_times};
    return Traits::replay(compiled->tree, bound, entries, *sealed, keys->slots, times, before_data);
  });
}

template <class Traits>
auto CompiledMethods<Traits>::expected_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                            PyObject* kwnames) -> PyObject* {
  static const MethodSignature signature(text_signature(kExpectedDataDoc), Traits::kClassName);
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    auto parameters = VORELM_TRY(bound.convert(0, to_instance<SealedParametersObject>));
    auto hold = VORELM_TRY(hold_shared(as_object(self)));
    const Compiled* compiled = VORELM_TRY(initialised(hold.body()));
    const SealedParameters* sealed = VORELM_TRY(matching_parameters(hold.body(), *compiled, parameters));
    // The outer VORELM_TRY unwraps with_walk_stack's result, the inner the Result that
    // expected_data itself returns.
    auto fields = VORELM_TRY(VORELM_TRY(with_walk_stack([&] { return vorelm::expected_data(compiled->tree, *sealed); })));
    return expected_data_to_python(fields);
  });
}

template <class Traits>
auto CompiledMethods<Traits>::expected_time_range(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                                  PyObject* kwnames) -> PyObject* {
  static const MethodSignature signature(text_signature(kExpectedTimeRangeDoc), Traits::kClassName);
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    auto parameters = VORELM_TRY(bound.convert(0, to_instance<SealedParametersObject>));
    auto hold = VORELM_TRY(hold_shared(as_object(self)));
    const Compiled* compiled = VORELM_TRY(initialised(hold.body()));
    const SealedParameters* sealed = VORELM_TRY(matching_parameters(hold.body(), *compiled, parameters));
    return text_list_to_python(
        VORELM_TRY(with_walk_stack([&] { return vorelm::expected_time_range(compiled->tree, *sealed); })));
  });
}

template <class Traits>
auto CompiledMethods<Traits>::lookback(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) -> PyObject* {
  static const MethodSignature signature(text_signature(kLookbackDoc), Traits::kClassName);
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    auto parameters = VORELM_TRY(bound.convert(0, to_instance<SealedParametersObject>));
    auto hold = VORELM_TRY(hold_shared(as_object(self)));
    const Compiled* compiled = VORELM_TRY(initialised(hold.body()));
    const SealedParameters* sealed = VORELM_TRY(matching_parameters(hold.body(), *compiled, parameters));
    auto lookbacks =
        VORELM_TRY(VORELM_TRY(with_walk_stack([&] { return vorelm::field_lookbacks(compiled->tree, *sealed); })));
    return lookbacks_to_python(lookbacks);
  });
}

template <class Traits>
auto CompiledMethods<Traits>::get_syntax_tree(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                              PyObject* kwnames) -> PyObject* {
  static const MethodSignature signature(text_signature(kGetSyntaxTreeDoc), Traits::kClassName);
  // self is never read and no hold is taken; the text is parsed and checked against the parameters
  // but not compiled.
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    std::string_view input = VORELM_TRY(bound.convert(0, to_text));
    auto parameters = VORELM_TRY(bound.convert(1, to_instance<SealedParametersObject>));
    const SealedParameters* sealed = VORELM_TRY(sealed_content(parameters.body()));
    auto tree = VORELM_TRY_HELP(Traits::parse(input), ErrorHelp::SourceText{std::string(input)});
    // As written: identifiers show the user's text, not the fields they resolve to.
    const DisplayNode display = display_tree(tree);
    // Checked after the display tree is made; a failed check returns its error with the source
    // text, and no tree.
    VORELM_TRY_HELP(Traits::check(tree, *sealed), ErrorHelp::SourceText{std::string(input)});
    return display_tree_to_python(display);
  });
}

// Instantiates every member for expressions.
template struct CompiledMethods<ExpressionTraits>;

// Every method but explain, which reads a number: a condition has no explanation.
template PyObject* CompiledMethods<ConditionTraits>::new_object(PyTypeObject*, PyObject*, PyObject*);
template PyObject* CompiledMethods<ConditionTraits>::str(PyObject*);
template PyObject* CompiledMethods<ConditionTraits>::repr(PyObject*);
template PyObject* CompiledMethods<ConditionTraits>::text(PyObject*, void*);
template PyObject* CompiledMethods<ConditionTraits>::eval(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
template PyObject* CompiledMethods<ConditionTraits>::replay(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
template PyObject* CompiledMethods<ConditionTraits>::expected_data(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
template PyObject* CompiledMethods<ConditionTraits>::expected_time_range(PyObject*, PyObject* const*, Py_ssize_t,
                                                                          PyObject*);
template PyObject* CompiledMethods<ConditionTraits>::lookback(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
template PyObject* CompiledMethods<ConditionTraits>::get_syntax_tree(PyObject*, PyObject* const*, Py_ssize_t,
                                                                      PyObject*);
// The checks of eval, for evaluating several compiled objects together (metric_set.cc).
template auto CompiledMethods<ConditionTraits>::initialised(const CompiledBody<Compiled>&) -> Result<const Compiled*>;
template auto CompiledMethods<ConditionTraits>::matching_parameters(CompiledBody<Compiled>&, const Compiled&,
                                                                    const SharedHold<SealedParametersObject>&)
    -> Result<const SealedParameters*>;
template auto CompiledMethods<ConditionTraits>::field_keys(CompiledBody<Compiled>&, const Compiled&,
                                                           const SealedParametersObject::Body&)
    -> Result<std::shared_ptr<const FieldKeyTable>>;

}  // namespace vorelm
