/*
 * Turns protocol descriptions and parameter values into registry entries. The JSON and YAML entry
 * points differ only in the pair of reader functions they give to add_described_protocol, which
 * parses every parameter text and then the description. add_builtin_protocol takes a ready-made
 * description instead and builds its one value from the tokens. All three paths end in
 * register_protocol, which settles the name, refuses reserved words, binds the values, builds the
 * two parsers and inserts them. Only that last insertion touches the registry.
 */
#include "params/protocol_registration.h"

#include <array>
#include <memory>
#include <vector>

#include "codec/json_reader.h"
#include "codec/yaml_reader.h"
#include "fields/config/component_binding.h"
#include "fields/config/config_field_parser.h"

namespace vorelm {

namespace {

// Checked before binding, so a reserved name gets its own message instead of the registry's
// duplicate-key error for these built-in entries.
constexpr std::array<std::string_view, 3> kReservedNames = {
    SimulatorRegistry::kAllProtocols, SimulatorRegistry::kVariables, SimulatorRegistry::kCommon};

Error reserved_word_error(std::string_view description_name, std::string_view name) {
  return Error("Cannot add " + std::string(description_name) + " protocol with reserved word '" + std::string(name) +
               "'");
}

std::string parameter_failure_message(std::size_t index, std::string_view name) {
  return "Failed to parse metric name config parameter at index " + std::to_string(index) + " for protocol " +
         std::string(name);
}

std::string description_failure_message(std::string_view name) {
  return "Failed to parse metric name config for protocol " + std::string(name);
}

using DocumentReader = Result<DocValue> (*)(std::string_view);
using DescriptionReader = Result<ProtocolParserConfig> (*)(std::string_view);

// The values are parsed in order and the first failure stops the call. For example, a bad third
// text is reported as index 2, and the description is then never read.
Result<void> add_described_protocol(Parameters& parameters, std::string_view config, std::string_view name,
                                    std::span<const std::string> parameter_texts, DocumentReader read_value,
                                    DescriptionReader read_config) {
  std::vector<DocValue> values;
  values.reserve(parameter_texts.size());
  for (std::size_t i = 0; i < parameter_texts.size(); ++i) {
    values.push_back(VORELM_TRY_CONTEXT(read_value(parameter_texts[i]), parameter_failure_message(i, name)));
  }
  // The description is read only after all parameter texts parse. Its error is wrapped with the
  // protocol name as context.
  const ProtocolParserConfig description = VORELM_TRY_CONTEXT(read_config(config), description_failure_message(name));
  return register_protocol(parameters, description, name, values);
}

// The built-in protocols take one parameter value: the array of their token texts,
// passed on unchecked (binding validates them).
DocValue token_array(std::span<const std::string_view> tokens) {
  DocArray items;
  items.reserve(tokens.size());
  for (std::string_view token : tokens) items.push_back(DocValue::string(std::string(token)));
  return DocValue::array(std::move(items));
}

}  // namespace

Result<void> register_protocol(Parameters& parameters, const ProtocolParserConfig& description, std::string_view name,
                               std::span<const DocValue> values) {
  // When the description has a singleton, its name replaces the caller's. The reserved check and
  // the registry both see this final name.
  const std::string_view registration_name = description.singleton() ? description.singleton()->text() : name;
  for (std::string_view reserved : kReservedNames) {
    if (registration_name == reserved) return Unexpected(reserved_word_error(description.name(), registration_name));
  }
  // Binding happens before any parser is built, and binding errors pass through unchanged.
  const std::vector<ConfigFieldComponent> components = VORELM_TRY(bind_components(description.components(), values));
  ConfigFieldParsers parsers = build_parsers(description, components);
  // Each parser is owned by its own unique_ptr inside the entry, and the entry's constructor
  // refuses a null one.
  ProtocolRegistryEntry entry(std::make_unique<ConfigFieldParser>(std::move(parsers.agent)),
                              std::make_unique<ConfigFieldParser>(std::move(parsers.protocol)));
  // The only step that changes the builder. add_protocol checks the name and duplicates before it
  // inserts anything.
  return parameters.registry().add_protocol(registration_name, std::move(entry));
}

Result<void> add_protocol_json(Parameters& parameters, std::string_view config, std::string_view name,
                               std::span<const std::string> parameter_texts) {
  return add_described_protocol(parameters, config, name, parameter_texts, read_json, read_description_json);
}

Result<void> add_protocol_yaml(Parameters& parameters, std::string_view config, std::string_view name,
                               std::span<const std::string> parameter_texts) {
  return add_described_protocol(parameters, config, name, parameter_texts, read_yaml, read_description_yaml);
}

Result<void> add_builtin_protocol(Parameters& parameters, BuiltinProtocol protocol, std::string_view name,
                                  std::span<const std::string_view> tokens) {
  const BuiltinProtocolEntry& entry = builtin_protocol_entry(protocol);
  const ProtocolParserConfig description = VORELM_TRY(builtin_description(protocol));
  // The built-in descriptions take exactly one parameter: the array of token strings.
  const DocValue values[] = {token_array(tokens)};
  // A market is registered under its slug, and any other built-in under the requested name.
  return register_protocol(parameters, description,
                           entry.arguments == BuiltinArguments::MarketTokens ? entry.slug : name, values);
}

}  // namespace vorelm
