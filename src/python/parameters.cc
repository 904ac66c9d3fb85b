/*
 * Implements the Python class Parameters, whose constructor takes a start date and builds the
 * builder every method then fills. Each method binds its arguments by a signature parsed once from
 * its docstring's first line, takes an exclusive hold on the object, converts the arguments and
 * passes them to the builder; seal takes only a shared hold and hands the builder's sealed result
 * to a new SealedParameters object. One method per row of kBuiltinProtocols is generated at
 * compile time, with its name, signature and help built from that row. The method table is
 * assembled once, and parameters_type installs it in the type slots before the type is created.
 */
#include "parameters.h"

#include <array>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "analysis/custom_function_registration.h"
#include "class_support.h"
#include "conversions.h"
#include "frame.h"
#include "fields/protocols/builtin_descriptions.h"
#include "params/protocol_registration.h"
#include "params/sealed_parameters.h"
#include "sealed_parameters.h"
#include "utc_datetime.h"

namespace vorelm {

namespace {

using ParametersHold = ExclusiveHold<ParametersObject>;

// The builder behind a held object. The constructor fills it before the object is
// handed out, so an empty one is a broken invariant, not bad input.
Parameters& builder(const ExclusiveHold<ParametersObject>& hold) {
  auto& parameters = hold.body().parameters;
  if (!parameters) internal_failure("Parameters object without its builder");
  return *parameters;
}
// The read-only twin, used by seal; through a shared hold it returns a const builder, so only
// const members can be called.
const Parameters& builder(const SharedHold<ParametersObject>& hold) {
  const auto& parameters = hold.body().parameters;
  if (!parameters) internal_failure("Parameters object without its builder");
  return *parameters;
}

// self always reaches these functions through a method or slot of this type or a subclass, whose
// instances begin with a ParametersObject, so no type check is made.
ParametersObject* as_parameters(PyObject* self) { return reinterpret_cast<ParametersObject*>(self); }

// Each adding method returns None, and returning hands a reference to Python; borrow adds that
// reference.
PyRef none() { return PyRef::borrow(Py_None); }

// Docstrings: the first line is the introspection signature, and the signature each
// method binds its arguments by (text_signature.h); then "--" and a blank line, then the
// text help() shows.
constexpr char kParametersDoc[] = "Parameters(start_date)\n--\n\n";
constexpr char kAddProtocolJsonDoc[] =
    "add_protocol_json($self, config, name, parameters)\n--\n\nAdd a protocol based on a json configuration";
constexpr char kAddProtocolYamlDoc[] =
    "add_protocol_yaml($self, config, name, parameters)\n--\n\n"
    "Add a protocol based on a yaml configuration and parameters";
// Only the first line binds arguments, so the keyword a caller must use is `tokens`, whatever the
// help text below lists.
constexpr char kAddCommonDoc[] =
    "add_common($self, tokens)\n--\n\n"
    "Add a common configuration\n\nUsually defined in common.asset_params\n\n# Arguments\n\n"
    "* `spot_pairs`: array of spot pairs";
constexpr char kAddAgentsDoc[] =
    "add_agents($self, agents)\n--\n\n"
    "Add agents ids in the parameters\n\n# Arguments\n\n* `agents`: list of agent ids";
constexpr char kAddAgentVariablesDoc[] =
    "add_agent_variables($self, agent_name, variables)\n--\n\n"
    "Add custom variables to an agent\n\n# Arguments\n\n* `variables`: list of variable name to declare  ";
constexpr char kAddCustomFunctionDoc[] =
    "add_custom_function($self, function)\n--\n\n"
    "Add the definition of a custom function\n\nUsuallu they should be defined once the protocol parameters "
    "have been set to be able to use them.\n\n# Arguments\n\n* `function`: function definition string";
constexpr char kSealDoc[] = "seal($self)\n--\n\nMake sealed parameters that cannot be changed";

// A method of Parameters whose docstring is `doc`.
MethodSignature method_signature(const TextSignature& doc) {
  // Every method here is named under Parameters; the constructor builds its signature with
  // MethodSignature::constructor instead.
  return MethodSignature(doc, ParametersObject::kClassName);
}

// Implements Parameters(start_date). The date is bound and converted before allocation, so a bad
// argument raises without creating an object; the object is owned by `result` before its builder
// is placed, so any exit after allocation drops it.
PyObject* parameters_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // Parsed from the docstring on the first call and kept for the life of the process.
  static const MethodSignature signature = MethodSignature::constructor(text_signature(kParametersDoc));
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, kwargs));
    UtcInstant start_date = VORELM_TRY(bound.convert(0, to_utc_datetime));
    ParametersObject* object = VORELM_TRY(allocate_object<ParametersObject>(type));
    PyRef result = PyRef::steal(reinterpret_cast<PyObject*>(object));
    // Until this point `parameters` is empty, the state builder() rejects as an internal failure
    // and repr shows as uninitialised.
    object->body.parameters.emplace(start_date);
    return result;
  });
}

// Every method below binds its arguments, then takes the builder before converting
// them: a conversion can run caller code (a sequence's __getitem__), and that code
// must find the builder busy rather than change it halfway through a call.

// add_protocol_json and add_protocol_yaml: a caller's description with its parameter texts.
template <auto Register>
PyObject* add_described_protocol(const MethodSignature& signature, PyObject* self, PyObject* const* args,
                                 Py_ssize_t nargs, PyObject* kwnames) {
  // Register is add_protocol_json or add_protocol_yaml, fixed at compile time; both take the
  // builder, the config text, the name and the parameter texts.
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    // Taken after binding but before any conversion, following the rule above.
    ParametersHold hold = VORELM_TRY(hold_exclusive(as_parameters(self)));
    std::string_view config = VORELM_TRY(bound.convert(0, to_text));
    std::string_view name = VORELM_TRY(bound.convert(1, to_text));
    std::vector<std::string> parameter_texts = VORELM_TRY(bound.convert(2, to_text_list));
    // An error from the registration is passed on unchanged; on success the method returns None.
    VORELM_TRY(Register(builder(hold), config, name, parameter_texts));
    return none();
  });
}

PyObject* add_protocol_json_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Each wrapper keeps its own static signature, parsed from its own docstring, and shares the
  // template body.
  static const MethodSignature signature = method_signature(text_signature(kAddProtocolJsonDoc));
  return add_described_protocol<add_protocol_json>(signature, self, args, nargs, kwnames);
}

PyObject* add_protocol_yaml_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature = method_signature(text_signature(kAddProtocolYamlDoc));
  return add_described_protocol<add_protocol_yaml>(signature, self, args, nargs, kwnames);
}

// ---- one method per built-in protocol, made from its row of kBuiltinProtocols ----------

std::string builtin_method_name(const BuiltinProtocolEntry& entry) {
  // A slug `abc` gives the method name `add_abc_protocol`.
  return "add_" + std::string(entry.slug) + "_protocol";
}

// The parameters of each way of taking tokens, written once: the help's first line
// shows them and the method binds its arguments by them.
std::string_view builtin_parameters(BuiltinArguments arguments) {
  // Each case returns, so control reaching past the switch means a value outside the three listed
  // kinds.
  switch (arguments) {
    case BuiltinArguments::TokenPair: return "($self, name, token0, token1, address=None)";
    case BuiltinArguments::TokenList: return "($self, name, tokens, address=None)";
    case BuiltinArguments::MarketTokens: return "($self, tokens)";
  }
  internal_failure("Unknown way of taking a built-in protocol's tokens");
}

// The docstring's first line and its separator, "add_x_protocol($self, ...)\n--\n\n".
std::string builtin_signature_line(const BuiltinProtocolEntry& entry) {
  // For a TokenPair row with slug `abc` this gives "add_abc_protocol($self, name, token0, token1,
  // address=None)\n--\n\n".
  return builtin_method_name(entry) + std::string(builtin_parameters(entry.arguments)) + "\n--\n\n";
}

// The converted tokens go to the registration; the address is accepted for the
// signature's sake and plays no part, nor do the second items of a market's pairs.
Result<void> add_builtin(Parameters& parameters, const BuiltinProtocolEntry& entry, const BoundArguments& bound) {
  // Positions follow builtin_parameters without $self: for TokenPair, 0 is name, 1 and 2 the
  // tokens and 3 the address; for TokenList, 0 is name, 1 the tokens and 2 the address.
  switch (entry.arguments) {
    case BuiltinArguments::TokenPair: {
      std::string_view name = VORELM_TRY(bound.convert(0, to_text));
      // Both tokens are converted in order, token0 first, and passed as a two-element array.
      const std::string_view tokens[] = {VORELM_TRY(bound.convert(1, to_text)), VORELM_TRY(bound.convert(2, to_text))};
      // Converted so that an argument of the wrong type still fails; the value is then discarded.
      VORELM_TRY(bound.convert(3, to_optional_text));
      return add_builtin_protocol(parameters, entry.protocol, name, tokens);
    }
    case BuiltinArguments::TokenList: {
      std::string_view name = VORELM_TRY(bound.convert(0, to_text));
      std::vector<std::string> tokens = VORELM_TRY(bound.convert(1, to_text_list));
      VORELM_TRY(bound.convert(2, to_optional_text));
      // Views into `tokens`, which lives until the call below returns.
      const std::vector<std::string_view> views(tokens.begin(), tokens.end());
      return add_builtin_protocol(parameters, entry.protocol, name, views);
    }
    case BuiltinArguments::MarketTokens: {
      // This form takes no name, so the slug itself is passed as the protocol's name. Only each
      // pair's first symbol goes on, in the caller's order: pairs (A, B) and (C, D) give symbols A
      // and C.
      std::vector<TokenPair> pairs = VORELM_TRY(bound.convert(0, to_token_pair_list));
      std::vector<std::string_view> symbols;
      symbols.reserve(pairs.size());
      for (const TokenPair& pair : pairs) symbols.push_back(pair.first);
      return add_builtin_protocol(parameters, entry.protocol, entry.slug, symbols);
    }
  }
  internal_failure("Unknown way of taking a built-in protocol's tokens");
}

// One instantiation per row, so each method knows its row at compile time. Its signature is parsed
// from the line built for that row rather than from a constant docstring.
template <size_t Row>
PyObject* add_builtin_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature =
      method_signature(parse_text_signature(builtin_signature_line(kBuiltinProtocols[Row])));
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    // Held before add_builtin converts anything, following the rule above.
    ParametersHold hold = VORELM_TRY(hold_exclusive(as_parameters(self)));
    VORELM_TRY(add_builtin(builder(hold), kBuiltinProtocols[Row], bound));
    return none();
  });
}

// The help of a built-in's method: the introspection signature, then "--" and a blank
// line, then the text help() shows. The pair methods share one text and the token-list
// methods another; only the protocol's name differs (the wording is kept as users know it).
std::string builtin_docstring(const BuiltinProtocolEntry& entry) {
  // help_subject fills in the protocol's name, for example "Configure an Abc protocol" for a
  // TokenPair row whose subject is Abc. Every kind other than TokenPair, including MarketTokens,
  // gets the token-list text.
  const std::string subject(entry.help_subject);
  const std::string out = builtin_signature_line(entry);
  if (entry.arguments == BuiltinArguments::TokenPair)
    return out + "Configure an " + subject +
           " protocol\n\n# Arguments\n\n* `name`: local name of the protocol\n"
           "* `token0`: symbol of the first token\n"
           "            (formally token0 in the expression even it is not the native order in the pool)\n"
           "* `token1`: symbol of the second token\n"
           "            (formally token0 in the expression even it is not the native order in the pool)\n"
           "* `positions`: list of the position names\n* `address`: address the protocol (optional)\n"
           "* `swap_token_order`: true if the token symbols are described are in the opposite order (false by default)";
  return out + "Configure " + subject +
         " protocol\n\n# Arguments\n\n* `tokens`: list of the tokens\n* `address`: address the protocol (optional)";
}

PyObject* add_common(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature = method_signature(text_signature(kAddCommonDoc));
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    ParametersHold hold = VORELM_TRY(hold_exclusive(as_parameters(self)));
    // The whole list is converted into owned strings before the builder sees any of it.
    std::vector<std::string> tokens = VORELM_TRY(bound.convert(0, to_text_list));
    // An error from the builder is passed on to Python unchanged.
    VORELM_TRY(builder(hold).add_common(tokens));
    return none();
  });
}

PyObject* add_agents(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature = method_signature(text_signature(kAddAgentsDoc));
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    ParametersHold hold = VORELM_TRY(hold_exclusive(as_parameters(self)));
    // The list is converted in full before the builder's add_agents is called, so a bad item adds
    // no agent.
    std::vector<std::string> agents = VORELM_TRY(bound.convert(0, to_text_list));
    VORELM_TRY(builder(hold).add_agents(agents));
    return none();
  });
}

PyObject* add_agent_variables(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature = method_signature(text_signature(kAddAgentVariablesDoc));
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    ParametersHold hold = VORELM_TRY(hold_exclusive(as_parameters(self)));
    // The agent name is converted before the variable list, so a bad name raises before any list
    // item is read.
    std::string_view agent_name = VORELM_TRY(bound.convert(0, to_text));
    std::vector<std::string> variables = VORELM_TRY(bound.convert(1, to_text_list));
    VORELM_TRY(builder(hold).add_agent_variables(agent_name, variables));
    return none();
  });
}

PyObject* add_custom_function_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature = method_signature(text_signature(kAddCustomFunctionDoc));
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    ParametersHold hold = VORELM_TRY(hold_exclusive(as_parameters(self)));
    std::string_view function = VORELM_TRY(bound.convert(0, to_text));
    // When adding the definition fails, the error carries a std::string copy of the definition
    // text as its source help.
    VORELM_TRY_HELP(add_custom_function(builder(hold), function), ErrorHelp::SourceText{std::string(function)});
    return none();
  });
}

// Only a shared hold is taken: the builder is reached through a const reference, so sealing leaves
// it as it was, and the same object still accepts additions afterwards.
PyObject* seal(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature = method_signature(text_signature(kSealDoc));
  return run_frame([&]() -> Result<PyRef> {
    // Binding still runs so that any extra argument is rejected; its result is not needed.
    VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    auto hold = VORELM_TRY(hold_shared(as_parameters(self)));
    return new_sealed_parameters(builder(hold).seal());
  });
}

// Stores a fastcall function in the PyCFunction slot of a method entry, going through a plain
// function pointer type in between. Python calls it with its true signature because each entry
// carries METH_FASTCALL | METH_KEYWORDS.
template <auto Method>
constexpr PyCFunction fastcall() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Method));
}

constexpr int kFastcall = METH_FASTCALL | METH_KEYWORDS;

// The seven fixed entries; the end marker is appended in parameters_methods, after the built-in
// ones.
const PyMethodDef kFixedMethods[] = {
    {"add_protocol_json", fastcall<add_protocol_json_method>(), kFastcall, kAddProtocolJsonDoc},
    {"add_protocol_yaml", fastcall<add_protocol_yaml_method>(), kFastcall, kAddProtocolYamlDoc},
    {"add_common", fastcall<add_common>(), kFastcall, kAddCommonDoc},
    {"add_agents", fastcall<add_agents>(), kFastcall, kAddAgentsDoc},
    {"add_agent_variables", fastcall<add_agent_variables>(), kFastcall, kAddAgentVariablesDoc},
    {"add_custom_function", fastcall<add_custom_function_method>(), kFastcall, kAddCustomFunctionDoc},
    {"seal", fastcall<seal>(), kFastcall, kSealDoc},
};

// The fixed methods, one per built-in protocol, and the closing entry. Made once and
// never changed: the type points at it for as long as the process lives.
PyMethodDef* parameters_methods() {
  // Function-local statics built before `methods`, so the c_str pointers stored in the table point
  // into strings that live as long as the process.
  static const std::array<std::string, kBuiltinProtocols.size()> docstrings = [] {
    std::array<std::string, kBuiltinProtocols.size()> out;
    for (size_t row = 0; row < out.size(); ++row) out[row] = builtin_docstring(kBuiltinProtocols[row]);
    return out;
  }();
  static const std::array<std::string, kBuiltinProtocols.size()> names = [] {
    std::array<std::string, kBuiltinProtocols.size()> out;
    for (size_t row = 0; row < out.size(); ++row) out[row] = builtin_method_name(kBuiltinProtocols[row]);
    return out;
  }();
  // The fold pushes one entry per row, in row order, after the fixed ones: with three rows the
  // vector holds 7 fixed, 3 built-in and 1 end entry, 11 in all.
  static std::vector<PyMethodDef> methods = []<size_t... Row>(std::index_sequence<Row...>) {
    std::vector<PyMethodDef> out(std::begin(kFixedMethods), std::end(kFixedMethods));
    (out.push_back({names[Row].c_str(), fastcall<add_builtin_method<Row>>(), kFastcall, docstrings[Row].c_str()}), ...);
    // The zeroed entry where Python stops reading the method table.
    out.push_back({nullptr, nullptr, 0, nullptr});
    return out;
  }(std::make_index_sequence<kBuiltinProtocols.size()>());
  // The vector is never resized after it is built, so this pointer stays valid.
  return methods.data();
}

// Reads `parameters` directly instead of through builder(), so an object whose builder is not yet
// placed shows as uninitialised rather than raising an internal failure.
PyObject* parameters_repr(PyObject* self) {
  return run_frame([&]() -> Result<PyRef> {
    auto hold = VORELM_TRY(hold_shared(as_parameters(self)));
    const std::optional<Parameters>& parameters = hold.body().parameters;
    PyRef text = new_text(parameters ? "<vorelm.Parameters " + parameters->summary() + ">"
                                     : std::string("<vorelm.Parameters uninitialised>"));
    // new_text gives null with a Python exception set; that exception becomes the error.
    if (!text) return Unexpected(fetch_python_error());
    return text;
  });
}

// The methods slot starts null and is filled by parameters_type before the spec is used.
PyType_Slot parameters_slots[] = {
    {Py_tp_doc, const_cast<char*>(kParametersDoc)},
    {Py_tp_new, reinterpret_cast<void*>(parameters_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(deallocate_object<ParametersObject>)},
    {Py_tp_repr, reinterpret_cast<void*>(parameters_repr)},
    {Py_tp_methods, nullptr},  // parameters_methods(), set when the type is made
    {0, nullptr},
};

// BASETYPE allows Python subclasses; IMMUTABLETYPE forbids setting attributes on the type.
PyType_Spec parameters_spec = {
    "vorelm.Parameters",
    sizeof(ParametersObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_IMMUTABLETYPE,
    parameters_slots,
};

}  // namespace

// Each call stores the same pointer, since parameters_methods returns its one static table; the
// spec then goes to create_type_once with its methods in place, and the result is kept in module
// state.
Result<PyTypeObject*> parameters_type() {
  for (PyType_Slot& slot : parameters_slots)
    if (slot.slot == Py_tp_methods) slot.pfunc = parameters_methods();
  return create_type_once(module_state().parameters_type, parameters_spec);
}

}  // namespace vorelm
