#include "persist/field_kinds.h"

#include <array>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "codec/doc_error.h"
#include "fields/builtin/agent_any_protocol_field_parser.h"
#include "fields/builtin/agent_variable_parser.h"
#include "fields/builtin/common_field_parser.h"
#include "fields/builtin/global_field_parser.h"
#include "fields/config/config_field.h"
#include "fields/config/config_field_parser.h"
#include "fields/config/parameter_type.h"
#include "fields/config/parameter_value.h"
#include "fields/empty_field_parser.h"
#include "params/simulator_registry.h"
#include "persist/doc_reader.h"

namespace vorelm::persist {

namespace {

// ---- messages -----------------------------------------------------------------------------------

std::string duplicate_token_message(std::string_view symbol) {
  return "duplicate token `" + std::string(symbol) + "` in a whitelist";
}

// ---- kind tags ----------------------------------------------------------------------------------

Result<std::string_view> read_kind_tag(const DocValue& value, const DocValue*& payload, std::string_view what) {
  const DocMap* entries = value.as_map();
  const std::string expected = "externally tagged dyn " + std::string(what);
  if (entries == nullptr) return Unexpected(doc_error(value, invalid_type_message(value, expected)));
  if (entries->size() != 1) return Unexpected(doc_error(value, invalid_length_message(entries->size(), expected)));
  const std::string* kind = entries->front().key.as_string();
  if (kind == nullptr) {
    return Unexpected(doc_error(entries->front().key, invalid_type_message(entries->front().key, "a kind name")));
  }
  payload = &entries->front().value;
  return std::string_view(*kind);
}

// ---- validated leaf texts ------------------------------------------------------------------------

Result<types::TokenSymbol> read_token(const DocValue& value) {
  return read_validated<types::TokenSymbol>(
      value, [](std::string text) { return types::TokenSymbol::create(std::move(text)); });
}

Result<types::Identifier> read_identifier(const DocValue& value) {
  return read_validated<types::Identifier>(
      value, [](std::string text) { return types::Identifier::create(std::move(text)); });
}

// ---- field values --------------------------------------------------------------------------------

Result<DynField> read_global_field(const DocValue& value) {
  static constexpr std::array<std::string_view, 2> kNames = {"CurrentTime", "LastUpdate"};
  const VariantDoc variant = VORELM_TRY(read_variant(value, "GlobalField", kNames));
  VORELM_TRY(expect_no_payload(value, variant, kNames[variant.index]));
  return DynField::make<GlobalField>(static_cast<GlobalField::Kind>(variant.index));
}

Result<DynField> read_agent_any_protocol_field(const DocValue& value) {
  static constexpr std::array<std::string_view, 5> kNames = {"WalletHoldings", "NetPosition", "TotalHolding", "Pnl",
                                                             "TotalFees"};
  static constexpr std::array<std::string_view, 1> kHoldingFields = {"token"};
  const VariantDoc variant = VORELM_TRY(read_variant(value, "AgentAnyProtocolField", kNames));
  using F = AgentAnyProtocolField;
  switch (variant.index) {
    case 0: {
      const DocValue* payload = VORELM_TRY(expect_payload(value, variant, kNames[0]));
      auto slots = VORELM_TRY(read_record(*payload, RecordShape{"WalletHoldings", kHoldingFields, 1}));
      const WhitelistIndex token = VORELM_TRY(read_whitelist_index(*slots[0]));
      return DynField::make<F>(F::Variant(F::WalletHoldings{token}));
    }
    case 1: VORELM_TRY(expect_no_payload(value, variant, kNames[1])); return DynField::make<F>(F::Variant(F::NetPosition{}));
    case 2: VORELM_TRY(expect_no_payload(value, variant, kNames[2])); return DynField::make<F>(F::Variant(F::TotalHolding{}));
    case 3: VORELM_TRY(expect_no_payload(value, variant, kNames[3])); return DynField::make<F>(F::Variant(F::Pnl{}));
    default: VORELM_TRY(expect_no_payload(value, variant, kNames[4])); return DynField::make<F>(F::Variant(F::TotalFees{}));
  }
}

Result<DynField> read_agent_variable(const DocValue& value) {
  return DynField::make<AgentVariable>(VORELM_TRY(read_identifier(value)));
}

Result<DynField> read_common_field(const DocValue& value) {
  static constexpr std::array<std::string_view, 1> kNames = {"MarketSpot"};
  static constexpr std::array<std::string_view, 1> kFields = {"pair"};
  const VariantDoc variant = VORELM_TRY(read_variant(value, "CommonField", kNames));
  const DocValue* payload = VORELM_TRY(expect_payload(value, variant, kNames[0]));
  auto slots = VORELM_TRY(read_record(*payload, RecordShape{"MarketSpot", kFields, 1}));
  return DynField::make<CommonField>(CommonField::MarketSpot{VORELM_TRY(read_token_id_pair(*slots[0]))});
}

// The payload of each alternative of a bound option value, by its type.
template <class T>
Result<T> read_option_payload(const DocValue& payload);

template <>
Result<types::TokenSymbol> read_option_payload(const DocValue& payload) { return read_token(payload); }
template <>
Result<WhitelistIndex> read_option_payload(const DocValue& payload) { return read_whitelist_index(payload); }
template <>
Result<TokenIdPair> read_option_payload(const DocValue& payload) { return read_token_id_pair(payload); }
template <>
Result<types::Identifier> read_option_payload(const DocValue& payload) { return read_identifier(payload); }
template <>
Result<std::string> read_option_payload(const DocValue& payload) { return read_text(payload); }

template <>
Result<types::TokenSymbolPair> read_option_payload(const DocValue& payload) {
  return read_validated<types::TokenSymbolPair>(payload,
                                                [](std::string text) { return types::TokenSymbolPair::parse(text); });
}

template <>
Result<types::IdentifierOrAddr> read_option_payload(const DocValue& payload) {
  return read_validated<types::IdentifierOrAddr>(
      payload, [](std::string text) { return types::IdentifierOrAddr::parse(std::move(text)); });
}

template <>
Result<types::EthAddress> read_option_payload(const DocValue& payload) {
  return read_validated<types::EthAddress>(payload,
                                           [](std::string text) { return types::EthAddress::parse(std::move(text)); });
}

using OptionValueReader = Result<ConfigFieldParameterValue> (*)(const DocValue& value, const VariantDoc& variant);

// One reader per alternative, in the variant's order, made from the alternatives' types.
template <std::size_t... Index>
constexpr std::array<OptionValueReader, sizeof...(Index)> option_value_readers(std::index_sequence<Index...>) {
  using Variant = ConfigFieldParameterValue::Variant;
  return {[](const DocValue& value, const VariantDoc& variant) -> Result<ConfigFieldParameterValue> {
    using T = std::variant_alternative_t<Index, Variant>;
    const std::string_view name = ConfigFieldParameterValue::kAlternativeNames[Index];
    if constexpr (std::is_same_v<T, ConfigFieldParameterValue::None>) {
      VORELM_TRY(expect_no_payload(value, variant, name));
      return ConfigFieldParameterValue::none();
    } else {
      const DocValue* payload = VORELM_TRY(expect_payload(value, variant, name));
      return ConfigFieldParameterValue(VORELM_TRY(read_option_payload<T>(*payload)));
    }
  }...};
}

Result<ConfigFieldParameterValue> read_parameter_value(const DocValue& value) {
  static constexpr auto kReaders =
      option_value_readers(std::make_index_sequence<std::variant_size_v<ConfigFieldParameterValue::Variant>>());
  const VariantDoc variant =
      VORELM_TRY(read_variant(value, "ConfigFieldParameterValue", ConfigFieldParameterValue::kAlternativeNames));
  return kReaders[variant.index](value, variant);
}

Result<DynField> read_config_field(const DocValue& value) {
  static constexpr std::array<std::string_view, 2> kFields = {"index", "options"};
  auto slots = VORELM_TRY(read_record(value, RecordShape{"ConfigField", kFields, 2}));
  const std::uint64_t index = VORELM_TRY(read_u64(*slots[0]));
  const DocArray* items = VORELM_TRY(read_array(*slots[1], "option values"));
  std::vector<ConfigFieldParameterValue> options;
  options.reserve(items->size());
  for (const DocValue& item : *items) options.push_back(VORELM_TRY(read_parameter_value(item)));
  return DynField::make<ConfigField>(static_cast<std::size_t>(index), std::move(options));
}

// ---- parsers ---------------------------------------------------------------------------------------

Result<std::unique_ptr<FieldParser>> read_global_field_parser(const DocValue& value) {
  VORELM_TRY(read_record(value, RecordShape{"GlobalFieldParser", {}, 0}));
  return std::make_unique<GlobalFieldParser>();
}

Result<std::unique_ptr<FieldParser>> read_empty_field_parser(const DocValue& value) {
  VORELM_TRY(read_unit_record(value, "EmptyFieldParser"));
  return std::make_unique<EmptyFieldParser>();
}

Result<Whitelist> read_whitelist_record(const DocValue& value, std::string_view record) {
  static constexpr std::array<std::string_view, 1> kFields = {"whitelist"};
  auto slots = VORELM_TRY(read_record(value, RecordShape{record, kFields, 1}));
  return read_whitelist(*slots[0]);
}

Result<std::unique_ptr<FieldParser>> read_agent_any_protocol_field_parser(const DocValue& value) {
  return std::make_unique<AgentAnyProtocolFieldParser>(
      VORELM_TRY(read_whitelist_record(value, "AgentAnyProtocolFieldParser")));
}

Result<std::unique_ptr<FieldParser>> read_common_field_parser(const DocValue& value) {
  return std::make_unique<CommonFieldParser>(VORELM_TRY(read_whitelist_record(value, "CommonFieldParser")));
}

Result<std::unique_ptr<FieldParser>> read_agent_variable_parser(const DocValue& value) {
  static constexpr std::array<std::string_view, 1> kFields = {"variables"};
  auto slots = VORELM_TRY(read_record(value, RecordShape{"AgentVariableParser", kFields, 1}));
  const DocMap* entries = VORELM_TRY(read_map(*slots[0], "agent variables"));
  AgentVariableParser::Variables variables;
  for (const DocEntry& entry : *entries) {
    types::Identifier agent = VORELM_TRY(read_identifier(entry.key));
    const DocArray* names = VORELM_TRY(read_array(entry.value, "variable names"));
    IdentifierSet set;
    for (const DocValue& name : *names) set.insert(VORELM_TRY(read_identifier(name)));
    if (variables.contains(agent)) {
      return Unexpected(doc_error(entry.key, "duplicate agent `" + std::string(agent.text()) + "` in agent variables"));
    }
    variables.emplace(std::move(agent), std::move(set));
  }
  return std::make_unique<AgentVariableParser>(std::move(variables));
}

Result<ConfigFieldComponent> read_component(const DocValue& value) {
  static constexpr std::array<std::string_view, 1> kNames = {"TokenWhitelist"};
  const VariantDoc variant = VORELM_TRY(read_variant(value, "ConfigFieldComponent", kNames));
  const DocValue* payload = VORELM_TRY(expect_payload(value, variant, kNames[0]));
  return ConfigFieldComponent::token_whitelist(VORELM_TRY(read_whitelist(*payload)));
}

Result<ConfigFieldParserOption> read_parser_option(const DocValue& value) {
  static constexpr std::array<std::string_view, 3> kFields = {"type", "name", "positional"};
  auto slots = VORELM_TRY(read_record(value, RecordShape{"ConfigFieldParserOption", kFields, 3}));
  const VariantDoc type = VORELM_TRY(read_variant(*slots[0], "ConfigFieldParameterType", kParameterTypeTexts));
  VORELM_TRY(expect_no_payload(*slots[0], type, kParameterTypeTexts[type.index]));
  types::Identifier name = VORELM_TRY(read_identifier(*slots[1]));
  const bool positional = VORELM_TRY(read_bool(*slots[2]));
  return ConfigFieldParserOption{static_cast<ConfigFieldParameterType>(type.index), std::move(name), positional};
}

Result<std::unique_ptr<FieldParser>> read_config_field_parser(const DocValue& value) {
  static constexpr std::array<std::string_view, 2> kFields = {"components", "fields"};
  auto slots = VORELM_TRY(read_record(value, RecordShape{"ConfigFieldParser", kFields, 1}));
  const DocArray* component_items = VORELM_TRY(read_array(*slots[0], "components"));
  std::vector<ConfigFieldComponent> components;
  for (const DocValue& item : *component_items) components.push_back(VORELM_TRY(read_component(item)));
  std::vector<ConfigFieldMetric> metrics;
  if (slots[1] != nullptr) {
    const DocArray* metric_items = VORELM_TRY(read_array(*slots[1], "metrics"));
    for (const DocValue& item : *metric_items) {
      const DocArray* pair = VORELM_TRY(read_tuple(item, 2, "(symbol, parameters)"));
      ConfigFieldMetric metric{VORELM_TRY(read_identifier((*pair)[0])), {}};
      const DocArray* options = VORELM_TRY(read_array((*pair)[1], "metric parameters"));
      for (const DocValue& option : *options) metric.parameters.push_back(VORELM_TRY(read_parser_option(option)));
      metrics.push_back(std::move(metric));
    }
  }
  return std::make_unique<ConfigFieldParser>(std::move(components), std::move(metrics));
}

// ---- the kinds ------------------------------------------------------------------------------------
// Every kind a stored form can name, with its reader: a new field or parser kind adds
// its line here, and its parser checks stored fields through FieldParser::check_field.

using FieldReader = Result<DynField> (*)(const DocValue& payload);
using ParserReader = Result<std::unique_ptr<FieldParser>> (*)(const DocValue& payload);

template <class Reader>
struct Kind {
  std::string_view name;
  Reader read;
};

constexpr Kind<FieldReader> kFieldKinds[] = {
    {GlobalField::kTypeName, read_global_field},
    {AgentAnyProtocolField::kTypeName, read_agent_any_protocol_field},
    {AgentVariable::kTypeName, read_agent_variable},
    {CommonField::kTypeName, read_common_field},
    {ConfigField::kTypeName, read_config_field},
};

constexpr Kind<ParserReader> kParserKinds[] = {
    {GlobalFieldParser::kTypeName, read_global_field_parser},
    {EmptyFieldParser::kTypeName, read_empty_field_parser},
    {AgentAnyProtocolFieldParser::kTypeName, read_agent_any_protocol_field_parser},
    {AgentVariableParser::kTypeName, read_agent_variable_parser},
    {CommonFieldParser::kTypeName, read_common_field_parser},
    {ConfigFieldParser::kTypeName, read_config_field_parser},
};

template <class Reader, std::size_t N>
constexpr std::array<std::string_view, N> kind_names(const Kind<Reader> (&kinds)[N]) {
  std::array<std::string_view, N> names{};
  for (std::size_t i = 0; i < N; ++i) names[i] = kinds[i].name;
  return names;
}

// The payload of an externally tagged value read by the reader its tag names; an
// unknown tag is an unknown variant among the kinds.
template <const auto& kKinds>
auto read_tagged(const DocValue& value, std::string_view interface) -> decltype(kKinds[0].read(value)) {
  static constexpr auto kNames = kind_names(kKinds);
  const DocValue* payload = nullptr;
  const std::string_view tag = VORELM_TRY(read_kind_tag(value, payload, interface));
  for (const auto& kind : kKinds) {
    if (kind.name == tag) return kind.read(*payload);
  }
  return Unexpected(doc_error(value.as_map()->front().key, unknown_variant_message(tag, kNames)));
}

}  // namespace

Result<DynField> read_dyn_field(const DocValue& value) { return read_tagged<kFieldKinds>(value, "Field"); }

Result<std::unique_ptr<FieldParser>> read_field_parser(const DocValue& value) {
  return read_tagged<kParserKinds>(value, "FieldParser");
}

Result<Whitelist> read_whitelist(const DocValue& value) {
  const DocArray* items = VORELM_TRY(read_array(value, "token symbols"));
  Whitelist whitelist;
  for (const DocValue& item : *items) {
    types::TokenSymbol symbol = VORELM_TRY(read_token(item));
    if (whitelist.find(symbol)) return Unexpected(doc_error(item, duplicate_token_message(symbol.text())));
    whitelist.insert(std::move(symbol));
  }
  return whitelist;
}

Result<WhitelistIndex> read_whitelist_index(const DocValue& value) {
  const DocArray* items = VORELM_TRY(read_tuple(value, 2, "(position, unit)"));
  const std::uint64_t position = VORELM_TRY(read_u64((*items)[0]));
  VORELM_TRY(read_unit_record((*items)[1], "unit marker"));
  return WhitelistIndex{static_cast<std::size_t>(position)};
}

Result<TokenIdPair> read_token_id_pair(const DocValue& value) {
  static constexpr std::array<std::string_view, 2> kFields = {"base", "quote"};
  auto slots = VORELM_TRY(read_record(value, RecordShape{"TokenIdPair", kFields, 2}));
  const auto base = VORELM_TRY(read_whitelist_index(*slots[0]));
  const auto quote = VORELM_TRY(read_whitelist_index(*slots[1]));
  return TokenIdPair{base, quote};
}

Result<void> check_simulation_field(const SimulationField& field, const SimulatorRegistry& registry) {
  const FieldParser* parser = registry.parser_of(field);
  if (parser == nullptr) {
    return Unexpected(stored_field_mismatch_error("protocol `" + std::string(field.protocol()->text()) +
                                                  "` is not registered"));
  }
  return parser->check_field(field.field().get());
}

}  // namespace vorelm::persist
