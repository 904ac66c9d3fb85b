#include "parameters.h"

#include <string>
#include <utility>
#include <vector>

#include "analysis/custom_function_registration.h"
#include "class_support.h"
#include "conversions.h"
#include "frame.h"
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
const Parameters& builder(const SharedHold<ParametersObject>& hold) {
  const auto& parameters = hold.body().parameters;
  if (!parameters) internal_failure("Parameters object without its builder");
  return *parameters;
}

ParametersObject* as_parameters(PyObject* self) { return reinterpret_cast<ParametersObject*>(self); }

PyRef none() { return PyRef::borrow(Py_None); }

PyObject* parameters_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const MethodSignature signature("Parameters.__new__", {"start_date"}, 1, false);
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, kwargs));
    UtcInstant start_date = VORELM_TRY(bound.convert(0, to_utc_datetime));
    ParametersObject* object = VORELM_TRY(allocate_object<ParametersObject>(type));
    PyRef result = PyRef::steal(reinterpret_cast<PyObject*>(object));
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
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    ParametersHold hold = VORELM_TRY(hold_exclusive(as_parameters(self)));
    std::string_view config = VORELM_TRY(bound.convert(0, to_text));
    std::string_view name = VORELM_TRY(bound.convert(1, to_text));
    std::vector<std::string> parameter_texts = VORELM_TRY(bound.convert(2, to_text_list));
    VORELM_TRY(Register(builder(hold), config, name, parameter_texts));
    return none();
  });
}

PyObject* add_protocol_json_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature("Parameters.add_protocol_json", {"config", "name", "parameters"}, 3);
  return add_described_protocol<add_protocol_json>(signature, self, args, nargs, kwnames);
}

PyObject* add_protocol_yaml_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature("Parameters.add_protocol_yaml", {"config", "name", "parameters"}, 3);
  return add_described_protocol<add_protocol_yaml>(signature, self, args, nargs, kwnames);
}

// The two Uniswap methods: a name, the two tokens of the pool and an unused address.
template <auto Register>
PyObject* add_pool_protocol(const MethodSignature& signature, PyObject* self, PyObject* const* args,
                            Py_ssize_t nargs, PyObject* kwnames) {
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    ParametersHold hold = VORELM_TRY(hold_exclusive(as_parameters(self)));
    std::string_view name = VORELM_TRY(bound.convert(0, to_text));
    std::string_view token0 = VORELM_TRY(bound.convert(1, to_text));
    std::string_view token1 = VORELM_TRY(bound.convert(2, to_text));
    std::optional<std::string_view> address = VORELM_TRY(bound.convert(3, to_optional_text));
    VORELM_TRY(Register(builder(hold), name, token0, token1,
                        address ? std::optional<std::string>(*address) : std::nullopt));
    return none();
  });
}

PyObject* add_uniswap_v2_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature("Parameters.add_uniswap_v2_protocol", {"name", "token0", "token1", "address"},
                                         3);
  return add_pool_protocol<add_uniswap_v2_protocol>(signature, self, args, nargs, kwnames);
}

PyObject* add_uniswap_v3_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature("Parameters.add_uniswap_v3_protocol", {"name", "token0", "token1", "address"},
                                         3);
  return add_pool_protocol<add_uniswap_v3_protocol>(signature, self, args, nargs, kwnames);
}

// The two lending markets: registered under their own fixed names from token pairs.
template <auto Register>
PyObject* add_lending_protocol(const MethodSignature& signature, PyObject* self, PyObject* const* args,
                               Py_ssize_t nargs, PyObject* kwnames) {
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    ParametersHold hold = VORELM_TRY(hold_exclusive(as_parameters(self)));
    std::vector<TokenPair> tokens = VORELM_TRY(bound.convert(0, to_token_pair_list));
    VORELM_TRY(Register(builder(hold), tokens));
    return none();
  });
}

PyObject* add_compound_v2_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature("Parameters.add_compound_v2_protocol", {"tokens"}, 1);
  return add_lending_protocol<add_compound_v2_protocol>(signature, self, args, nargs, kwnames);
}

PyObject* add_aave_v3_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature("Parameters.add_aave_v3_protocol", {"tokens"}, 1);
  return add_lending_protocol<add_aave_v3_protocol>(signature, self, args, nargs, kwnames);
}

// The two Curve pools: a name, the pool's tokens and an unused address.
template <auto Register>
PyObject* add_curve_protocol(const MethodSignature& signature, PyObject* self, PyObject* const* args,
                             Py_ssize_t nargs, PyObject* kwnames) {
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    ParametersHold hold = VORELM_TRY(hold_exclusive(as_parameters(self)));
    std::string_view name = VORELM_TRY(bound.convert(0, to_text));
    std::vector<std::string> tokens = VORELM_TRY(bound.convert(1, to_text_list));
    std::optional<std::string_view> address = VORELM_TRY(bound.convert(2, to_optional_text));
    VORELM_TRY(Register(builder(hold), name, tokens, address ? std::optional<std::string>(*address) : std::nullopt));
    return none();
  });
}

PyObject* add_curve_stable_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature("Parameters.add_curve_stable_protocol", {"name", "tokens", "address"}, 2);
  return add_curve_protocol<add_curve_stable_protocol>(signature, self, args, nargs, kwnames);
}

PyObject* add_curve_crypto_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature("Parameters.add_curve_crypto_protocol", {"name", "tokens", "address"}, 2);
  return add_curve_protocol<add_curve_crypto_protocol>(signature, self, args, nargs, kwnames);
}

PyObject* add_common(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature("Parameters.add_common", {"tokens"}, 1);
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    ParametersHold hold = VORELM_TRY(hold_exclusive(as_parameters(self)));
    std::vector<std::string> tokens = VORELM_TRY(bound.convert(0, to_text_list));
    VORELM_TRY(builder(hold).add_common(tokens));
    return none();
  });
}

PyObject* add_agents(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature("Parameters.add_agents", {"agents"}, 1);
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    ParametersHold hold = VORELM_TRY(hold_exclusive(as_parameters(self)));
    std::vector<std::string> agents = VORELM_TRY(bound.convert(0, to_text_list));
    VORELM_TRY(builder(hold).add_agents(agents));
    return none();
  });
}

PyObject* add_agent_variables(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature("Parameters.add_agent_variables", {"agent_name", "variables"}, 2);
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    ParametersHold hold = VORELM_TRY(hold_exclusive(as_parameters(self)));
    std::string_view agent_name = VORELM_TRY(bound.convert(0, to_text));
    std::vector<std::string> variables = VORELM_TRY(bound.convert(1, to_text_list));
    VORELM_TRY(builder(hold).add_agent_variables(agent_name, variables));
    return none();
  });
}

PyObject* add_custom_function_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature("Parameters.add_custom_function", {"function"}, 1);
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    ParametersHold hold = VORELM_TRY(hold_exclusive(as_parameters(self)));
    std::string_view function = VORELM_TRY(bound.convert(0, to_text));
    VORELM_TRY(add_custom_function(builder(hold), function));
    return none();
  });
}

PyObject* seal(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature("Parameters.seal", {}, 0);
  return run_frame([&]() -> Result<PyRef> {
    VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    auto hold = VORELM_TRY(hold_shared(as_parameters(self)));
    return new_sealed_parameters(builder(hold).seal());
  });
}

template <auto Method>
constexpr PyCFunction fastcall() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Method));
}

constexpr int kFastcall = METH_FASTCALL | METH_KEYWORDS;

// The two Uniswap methods share one text, and the four token-list methods another;
// only the protocol's name differs (the wording is kept as users know it).
#define UNISWAP_DOC(protocol)                                                                                  \
  "Configure an " protocol " protocol\n\n# Arguments\n\n* `name`: local name of the protocol\n"                \
  "* `token0`: symbol of the first token\n"                                                                  \
  "            (formally token0 in the expression even it is not the native order in the pool)\n"          \
  "* `token1`: symbol of the second token\n"                                                                 \
  "            (formally token0 in the expression even it is not the native order in the pool)\n"          \
  "* `positions`: list of the position names\n* `address`: address the protocol (optional)\n"              \
  "* `swap_token_order`: true if the token symbols are described are in the opposite order (false by default)"
#define TOKENS_DOC(protocol)                                                                 \
  "Configure " protocol " protocol\n\n# Arguments\n\n* `tokens`: list of the tokens\n" \
  "* `address`: address the protocol (optional)"

// Docstrings: the first line is the introspection signature, then "--" and a blank
// line, then the text help() shows.
PyMethodDef parameters_methods[] = {
    {"add_protocol_json", fastcall<add_protocol_json_method>(), kFastcall,
     "add_protocol_json($self, config, name, parameters)\n--\n\nAdd a protocol based on a json configuration"},
    {"add_protocol_yaml", fastcall<add_protocol_yaml_method>(), kFastcall,
     "add_protocol_yaml($self, config, name, parameters)\n--\n\n"
     "Add a protocol based on a yaml configuration and parameters"},
    {"add_uniswap_v2_protocol", fastcall<add_uniswap_v2_method>(), kFastcall,
     "add_uniswap_v2_protocol($self, name, token0, token1, address=None)\n--\n\n" UNISWAP_DOC("UniswapV2")},
    {"add_uniswap_v3_protocol", fastcall<add_uniswap_v3_method>(), kFastcall,
     "add_uniswap_v3_protocol($self, name, token0, token1, address=None)\n--\n\n" UNISWAP_DOC("UniswapV3")},
    {"add_compound_v2_protocol", fastcall<add_compound_v2_method>(), kFastcall,
     "add_compound_v2_protocol($self, tokens)\n--\n\n" TOKENS_DOC("a Compound V2")},
    {"add_aave_v3_protocol", fastcall<add_aave_v3_method>(), kFastcall,
     "add_aave_v3_protocol($self, tokens)\n--\n\n" TOKENS_DOC("an Aave V3")},
    {"add_curve_stable_protocol", fastcall<add_curve_stable_method>(), kFastcall,
     "add_curve_stable_protocol($self, name, tokens, address=None)\n--\n\n" TOKENS_DOC("an Curve stable")},
    {"add_curve_crypto_protocol", fastcall<add_curve_crypto_method>(), kFastcall,
     "add_curve_crypto_protocol($self, name, tokens, address=None)\n--\n\n" TOKENS_DOC("an Curve crypto")},
    {"add_common", fastcall<add_common>(), kFastcall,
     "add_common($self, tokens)\n--\n\n"
     "Add a common configuration\n\nUsually defined in common.asset_params\n\n# Arguments\n\n"
     "* `spot_pairs`: array of spot pairs"},
    {"add_agents", fastcall<add_agents>(), kFastcall,
     "add_agents($self, agents)\n--\n\n"
     "Add agents ids in the parameters\n\n# Arguments\n\n* `agents`: list of agent ids"},
    {"add_agent_variables", fastcall<add_agent_variables>(), kFastcall,
     "add_agent_variables($self, agent_name, variables)\n--\n\n"
     "Add custom variables to an agent\n\n# Arguments\n\n* `variables`: list of variable name to declare  "},
    {"add_custom_function", fastcall<add_custom_function_method>(), kFastcall,
     "add_custom_function($self, function)\n--\n\n"
     "Add the definition of a custom function\n\nUsuallu they should be defined once the protocol parameters "
     "have been set to be able to use them.\n\n# Arguments\n\n* `function`: function definition string"},
    {"seal", fastcall<seal>(), kFastcall, "seal($self)\n--\n\nMake sealed parameters that cannot be changed"},
    {nullptr, nullptr, 0, nullptr},
};

#undef UNISWAP_DOC
#undef TOKENS_DOC

PyType_Slot parameters_slots[] = {
    {Py_tp_doc, const_cast<char*>("Parameters(start_date)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(parameters_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(deallocate_object<ParametersObject>)},
    {Py_tp_methods, parameters_methods},
    {0, nullptr},
};

PyType_Spec parameters_spec = {
    "vorelm.Parameters",
    sizeof(ParametersObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_IMMUTABLETYPE,
    parameters_slots,
};

}  // namespace

Result<PyTypeObject*> parameters_type() { return create_type_once(module_state().parameters_type, parameters_spec); }

}  // namespace vorelm
