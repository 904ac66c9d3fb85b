/*
 * Rebuilds stored field values and field parsers from a ValueCursor, then checks resolved fields
 * against a simulator registry. A stored value is tagged with a kind name, and read_tagged looks
 * that name up in kFieldKinds or kParserKinds to pick a reader. Each reader walks its records,
 * variants, tuples, arrays and maps with the shape_reader helpers, fills locals from callbacks,
 * and builds the object only once the whole shape has been read. A whitelist refuses a repeated
 * token and an agent-variable map refuses a repeated agent. check_simulation_field and
 * check_statement_fields ask each field's registered parser whether it could have made that field.
 */
#include "persist/field_kinds.h"

#include <array>
#include <optional>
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
#include "persist/shape_reader.h"

namespace vorelm::persist {

namespace {

// ---- messages -----------------------------------------------------------------------------------

std::string duplicate_token_message(std::string_view symbol) {
  return "duplicate token `" + std::string(symbol) + "` in a whitelist";
}

std::string duplicate_agent_message(std::string_view agent) {
  return "duplicate agent `" + std::string(agent) + "` in agent variables";
}

// ---- validated leaf texts ------------------------------------------------------------------------

Result<types::TokenSymbol> read_token(ValueCursor& in) {
  // The text goes through TokenSymbol::create, so a stored symbol must pass the same factory as a
  // newly made one.
  return read_validated<types::TokenSymbol>(
      in, [](std::string text) { return types::TokenSymbol::create(std::move(text)); });
}

Result<types::Identifier> read_identifier(ValueCursor& in) {
  return read_validated<types::Identifier>(
      in, [](std::string text) { return types::Identifier::create(std::move(text)); });
}

// ---- field values --------------------------------------------------------------------------------

Result<DynField> read_global_field(ValueCursor& in) {
  // The matched index is cast straight to GlobalField::Kind, so this order must follow the enum's
  // order: "LastUpdate" at index 1 becomes Kind value 1.
  static constexpr std::array<std::string_view, 2> kNames = {"CurrentTime", "LastUpdate"};
  // The field is filled inside the callback, and the dereference at the end assumes the callback
  // ran whenever read_variant succeeded.
  std::optional<DynField> field;
  VORELM_TRY(read_variant(in, "GlobalField", kNames, [&](std::size_t index, const VariantPayload& payload) -> Result<void> {
    VORELM_TRY(expect_no_payload(in, payload, kNames[index]));
    field = DynField::make<GlobalField>(static_cast<GlobalField::Kind>(index));
    return {};
  }));
  return std::move(*field);
}

// Only index 0, WalletHoldings, carries a payload: a record with a single `token` field. The other
// four names are bare and carry nothing.
Result<DynField> read_agent_any_protocol_field(ValueCursor& in) {
  static constexpr std::array<std::string_view, 5> kNames = {"WalletHoldings", "NetPosition", "TotalHolding", "Pnl",
                                                             "TotalFees"};
  static constexpr std::array<std::string_view, 1> kHoldingFields = {"token"};
  using F = AgentAnyProtocolField;
  std::optional<DynField> field;
  VORELM_TRY(read_variant(
      in, "AgentAnyProtocolField", kNames, [&](std::size_t index, const VariantPayload& payload) -> Result<void> {
        // WalletHoldings is the only alternative that must have a payload, so it is handled before
        // the shared no-payload check below.
        if (index == 0) {
          VORELM_TRY(expect_payload(in, payload, kNames[0]));
          std::optional<WhitelistIndex> token;
          VORELM_TRY(read_record(in, RecordShape{"WalletHoldings", kHoldingFields, 1}, [&](std::size_t) -> Result<void> {
            token = VORELM_TRY(read_whitelist_index(in));
            return {};
          }));
          // `token` is set by the record callback. The dereference assumes the callback ran for
          // the record's one field.
          field = DynField::make<F>(F::Variant(F::WalletHoldings{*token}));
          return {};
        }
        VORELM_TRY(expect_no_payload(in, payload, kNames[index]));
        switch (index) {
          case 1: field = DynField::make<F>(F::Variant(F::NetPosition{})); break;
          case 2: field = DynField::make<F>(F::Variant(F::TotalHolding{})); break;
          case 3: field = DynField::make<F>(F::Variant(F::Pnl{})); break;
          // The default covers index 4, "TotalFees", the last name in kNames.
          default: field = DynField::make<F>(F::Variant(F::TotalFees{}));
        }
        return {};
      }));
  return std::move(*field);
}

Result<DynField> read_agent_variable(ValueCursor& in) {
  // An agent variable is stored as a bare identifier text, with no record or variant around it.
  return DynField::make<AgentVariable>(VORELM_TRY(read_identifier(in)));
}

Result<DynField> read_common_field(ValueCursor& in) {
  // MarketSpot is the only alternative, so the index is ignored and a payload is always required.
  static constexpr std::array<std::string_view, 1> kNames = {"MarketSpot"};
  static constexpr std::array<std::string_view, 1> kFields = {"pair"};
  std::optional<TokenIdPair> pair;
  VORELM_TRY(read_variant(in, "CommonField", kNames, [&](std::size_t, const VariantPayload& payload) -> Result<void> {
    VORELM_TRY(expect_payload(in, payload, kNames[0]));
    return read_record(in, RecordShape{"MarketSpot", kFields, 1}, [&](std::size_t) -> Result<void> {
      pair = VORELM_TRY(read_token_id_pair(in));
      return {};
    });
  }));
  return DynField::make<CommonField>(CommonField::MarketSpot{*pair});
}

// The payload of each alternative of a bound option value, by its type.
template <class T>
Result<T> read_option_payload(ValueCursor& in);

// Each alternative type of ConfigFieldParameterValue::Variant needs a specialization here. The
// primary template is only declared, so a missing one fails at link time when option_value_readers
// instantiates it.
template <>
Result<types::TokenSymbol> read_option_payload(ValueCursor& in) { return read_token(in); }
template <>
Result<WhitelistIndex> read_option_payload(ValueCursor& in) { return read_whitelist_index(in); }
template <>
Result<TokenIdPair> read_option_payload(ValueCursor& in) { return read_token_id_pair(in); }
template <>
Result<types::Identifier> read_option_payload(ValueCursor& in) { return read_identifier(in); }
template <>
Result<std::string> read_option_payload(ValueCursor& in) { return read_text(in); }

template <>
Result<types::TokenSymbolPair> read_option_payload(ValueCursor& in) {
  return read_validated<types::TokenSymbolPair>(in, [](std::string text) { return types::TokenSymbolPair::parse(text); });
}

template <>
Result<types::IdentifierOrAddr> read_option_payload(ValueCursor& in) {
  return read_validated<types::IdentifierOrAddr>(
      in, [](std::string text) { return types::IdentifierOrAddr::parse(std::move(text)); });
}

template <>
Result<types::EthAddress> read_option_payload(ValueCursor& in) {
  return read_validated<types::EthAddress>(in, [](std::string text) { return types::EthAddress::parse(std::move(text)); });
}

using OptionValueReader = Result<ConfigFieldParameterValue> (*)(ValueCursor& in, const VariantPayload& payload);

// One reader per alternative, in the variant's order, made from the alternatives' types.
template <std::size_t... Index>
constexpr std::array<OptionValueReader, sizeof...(Index)> option_value_readers(std::index_sequence<Index...>) {
  using Variant = ConfigFieldParameterValue::Variant;
  // The pack expansion yields one captureless lambda per variant index, each turned into a plain
  // function pointer. Array slot i therefore reads alternative i, and its name comes from
  // kAlternativeNames[i], which must list the names in the variant's order.
  return {[](ValueCursor& in, const VariantPayload& payload) -> Result<ConfigFieldParameterValue> {
    using T = std::variant_alternative_t<Index, Variant>;
    const std::string_view name = ConfigFieldParameterValue::kAlternativeNames[Index];
    // The None alternative is stored bare. Every other alternative carries its value as a payload,
    // read by the matching read_option_payload.
    if constexpr (std::is_same_v<T, ConfigFieldParameterValue::None>) {
      VORELM_TRY(expect_no_payload(in, payload, name));
      return ConfigFieldParameterValue::none();
    } else {
      VORELM_TRY(expect_payload(in, payload, name));
      return ConfigFieldParameterValue(VORELM_TRY(read_option_payload<T>(in)));
    }
  }...};
}

// kAlternativeNames is also the name list given to read_variant, so the index it reports selects
// the reader built for the same alternative.
Result<ConfigFieldParameterValue> read_parameter_value(ValueCursor& in) {
  static constexpr auto kReaders =
      option_value_readers(std::make_index_sequence<std::variant_size_v<ConfigFieldParameterValue::Variant>>());
  std::optional<ConfigFieldParameterValue> value;
  VORELM_TRY(read_variant(in, "ConfigFieldParameterValue", ConfigFieldParameterValue::kAlternativeNames,
                          [&](std::size_t index, const VariantPayload& payload) -> Result<void> {
                            value = VORELM_TRY(kReaders[index](in, payload));
                            return {};
                          }));
  return std::move(*value);
}

Result<DynField> read_config_field(ValueCursor& in) {
  static constexpr std::array<std::string_view, 2> kFields = {"index", "options"};
  // A ConfigField is a record of `index` (a u64 narrowed to size_t) and `options`, an array of
  // parameter values kept in stored order.
  std::uint64_t index = 0;
  std::vector<ConfigFieldParameterValue> options;
  VORELM_TRY(read_record(in, RecordShape{"ConfigField", kFields, 2}, [&](std::size_t slot) -> Result<void> {
    if (slot == 0) {
      index = VORELM_TRY(read_u64(in));
      return {};
    }
    return read_array(in, "option values", [&](std::size_t) -> Result<void> {
      options.push_back(VORELM_TRY(read_parameter_value(in)));
      return {};
    });
  }));
  return DynField::make<ConfigField>(static_cast<std::size_t>(index), std::move(options));
}

// ---- parsers ---------------------------------------------------------------------------------------

Result<std::unique_ptr<FieldParser>> read_global_field_parser(ValueCursor& in) {
  // A GlobalFieldParser is stored as a record with no fields, while an EmptyFieldParser below is a
  // unit record. The two forms differ, and each reader accepts only its own.
  VORELM_TRY(read_record(in, RecordShape{"GlobalFieldParser", {}, 0}, [](std::size_t) -> Result<void> { return {}; }));
  return std::make_unique<GlobalFieldParser>();
}

Result<std::unique_ptr<FieldParser>> read_empty_field_parser(ValueCursor& in) {
  VORELM_TRY(read_unit_record(in, "EmptyFieldParser"));
  return std::make_unique<EmptyFieldParser>();
}

// Shared by the AgentAnyProtocolFieldParser and CommonFieldParser readers. Both store a record
// named after the parser with a single `whitelist` field.
Result<Whitelist> read_whitelist_record(ValueCursor& in, std::string_view record) {
  static constexpr std::array<std::string_view, 1> kFields = {"whitelist"};
  Whitelist whitelist;
  VORELM_TRY(read_record(in, RecordShape{record, kFields, 1}, [&](std::size_t) -> Result<void> {
    whitelist = VORELM_TRY(read_whitelist(in));
    return {};
  }));
  return whitelist;
}

Result<std::unique_ptr<FieldParser>> read_agent_any_protocol_field_parser(ValueCursor& in) {
  return std::make_unique<AgentAnyProtocolFieldParser>(
      VORELM_TRY(read_whitelist_record(in, "AgentAnyProtocolFieldParser")));
}

Result<std::unique_ptr<FieldParser>> read_common_field_parser(ValueCursor& in) {
  return std::make_unique<CommonFieldParser>(VORELM_TRY(read_whitelist_record(in, "CommonFieldParser")));
}

// The `variables` field is a map from agent name to an array of variable names. Each key must be a
// valid Identifier, and an invalid key is reported at the key's position.
Result<std::unique_ptr<FieldParser>> read_agent_variable_parser(ValueCursor& in) {
  static constexpr std::array<std::string_view, 1> kFields = {"variables"};
  AgentVariableParser::Variables variables;
  VORELM_TRY(read_record(in, RecordShape{"AgentVariableParser", kFields, 1}, [&](std::size_t) -> Result<void> {
    return read_map(in, "agent variables", [&](const ValueHead& key) -> Result<void> {
      const std::string_view key_view = VORELM_TRY(key_text(in, key));
      auto agent = types::Identifier::create(std::string(key_view));
      if (!agent) return Unexpected(doc_error(in, key, agent.error().text()));
      const SourcePosition key_end = key.end;
      IdentifierSet set;
      VORELM_TRY(read_array(in, "variable names", [&](std::size_t) -> Result<void> {
        set.insert(VORELM_TRY(read_identifier(in)));
        return {};
      }));
      // The duplicate check runs only after the key's whole value array has been read. Its error
      // is placed at the saved end of the key, not at the cursor, which has by then moved past the
      // value.
      if (variables.contains(*agent)) {
        DocOrigin origin;
        origin.format = in.format();
        origin.end = key_end;
        return Unexpected(Error(duplicate_agent_message(agent->text()) + position_suffix(origin)));
      }
      variables.emplace(std::move(*agent), std::move(set));
      return {};
    });
  }));
  return std::make_unique<AgentVariableParser>(std::move(variables));
}

Result<ConfigFieldComponent> read_component(ValueCursor& in) {
  // TokenWhitelist is the only alternative. Its payload is the whitelist array itself, with no
  // record around it.
  static constexpr std::array<std::string_view, 1> kNames = {"TokenWhitelist"};
  std::optional<Whitelist> whitelist;
  VORELM_TRY(read_variant(in, "ConfigFieldComponent", kNames, [&](std::size_t, const VariantPayload& payload) -> Result<void> {
    VORELM_TRY(expect_payload(in, payload, kNames[0]));
    whitelist = VORELM_TRY(read_whitelist(in));
    return {};
  }));
  return ConfigFieldComponent::token_whitelist(std::move(*whitelist));
}

Result<ConfigFieldParserOption> read_parser_option(ValueCursor& in) {
  static constexpr std::array<std::string_view, 3> kFields = {"type", "name", "positional"};
  std::size_t type = 0;
  std::optional<types::Identifier> name;
  bool positional = false;
  VORELM_TRY(read_record(in, RecordShape{"ConfigFieldParserOption", kFields, 3}, [&](std::size_t slot) -> Result<void> {
    switch (slot) {
      case 0:
        // Every parameter type is a bare name, and its index is cast to ConfigFieldParameterType
        // at the end. kParameterTypeTexts must therefore follow the enum's order.
        return read_variant(in, "ConfigFieldParameterType", kParameterTypeTexts,
                            [&](std::size_t index, const VariantPayload& payload) -> Result<void> {
                              VORELM_TRY(expect_no_payload(in, payload, kParameterTypeTexts[index]));
                              type = index;
                              return {};
                            });
      case 1: name = VORELM_TRY(read_identifier(in)); return {};
      default: positional = VORELM_TRY(read_bool(in)); return {};
    }
  }));
  // *name assumes the record callback visited slot 1.
  return ConfigFieldParserOption{static_cast<ConfigFieldParameterType>(type), std::move(*name), positional};
}

Result<ConfigFieldMetric> read_metric(ValueCursor& in) {
  std::optional<types::Identifier> symbol;
  std::vector<ConfigFieldParserOption> parameters;
  // A metric is stored as a two-item tuple, not a record: an identifier symbol, then an array of
  // parser options.
  VORELM_TRY(read_tuple(in, 2, "(symbol, parameters)", [&](std::size_t item) -> Result<void> {
    if (item == 0) {
      symbol = VORELM_TRY(read_identifier(in));
      return {};
    }
    return read_array(in, "metric parameters", [&](std::size_t) -> Result<void> {
      parameters.push_back(VORELM_TRY(read_parser_option(in)));
      return {};
    });
  }));
  return ConfigFieldMetric{std::move(*symbol), std::move(parameters)};
}

Result<std::unique_ptr<FieldParser>> read_config_field_parser(ValueCursor& in) {
  static constexpr std::array<std::string_view, 2> kFields = {"components", "fields"};
  std::vector<ConfigFieldComponent> components;
  std::vector<ConfigFieldMetric> metrics;
  // Slot 0 is `components`. Any other slot is read as the metrics array, stored under the field
  // name `fields`.
  VORELM_TRY(read_record(in, RecordShape{"ConfigFieldParser", kFields, 1}, [&](std::size_t slot) -> Result<void> {
    if (slot == 0) {
      return read_array(in, "components", [&](std::size_t) -> Result<void> {
        components.push_back(VORELM_TRY(read_component(in)));
        return {};
      });
    }
    return read_array(in, "metrics", [&](std::size_t) -> Result<void> {
      metrics.push_back(VORELM_TRY(read_metric(in)));
      return {};
    });
  }));
  return std::make_unique<ConfigFieldParser>(std::move(components), std::move(metrics));
}

// ---- the kinds ------------------------------------------------------------------------------------
// Every kind a stored form can name, with its reader: a new field or parser kind adds
// its line here, and its parser checks stored fields through FieldParser::check_field.

using FieldReader = Result<DynField> (*)(ValueCursor& in);
using ParserReader = Result<std::unique_ptr<FieldParser>> (*)(ValueCursor& in);

// Pairs the kind name written in a stored form with the function that rebuilds that kind. A
// table's position in its array is the index read_kind_tag reports.
template <class Reader>
struct Kind {
  std::string_view name;
  Reader read;
};

// Each name comes from the type's own kTypeName, so the tag a stored form carries and the name
// matched here share one constant.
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

// The data of an externally tagged value, read by the reader its tag names.
template <const auto& kKinds>
auto read_tagged(ValueCursor& in, std::string_view interface) -> decltype(kKinds[0].read(in)) {
  // kKinds is a reference to one of the tables above. The return type follows that table's reader,
  // and kNames is built once for each instantiation.
  static constexpr auto kNames = kind_names(kKinds);
  std::optional<typename decltype(kKinds[0].read(in))::value_type> value;
  VORELM_TRY(read_kind_tag(in, interface, kNames, [&](std::size_t kind) -> Result<void> {
    value = VORELM_TRY(kKinds[kind].read(in));
    return {};
  }));
  return std::move(*value);
}

}  // namespace

// "Field" and "FieldParser" name the interface being read when read_kind_tag reports a failure.
Result<DynField> read_dyn_field(ValueCursor& in) { return read_tagged<kFieldKinds>(in, "Field"); }

Result<std::unique_ptr<FieldParser>> read_field_parser(ValueCursor& in) {
  return read_tagged<kParserKinds>(in, "FieldParser");
}

// Each symbol is validated before the duplicate check. For ["ETH", "USDC", "ETH"], the third item
// fails at the cursor's current position.
Result<Whitelist> read_whitelist(ValueCursor& in) {
  Whitelist whitelist;
  VORELM_TRY(read_array(in, "token symbols", [&](std::size_t) -> Result<void> {
    types::TokenSymbol symbol = VORELM_TRY(read_token(in));
    if (whitelist.find(symbol)) return Unexpected(error_here(in, duplicate_token_message(symbol.text())));
    whitelist.insert(std::move(symbol));
    return {};
  }));
  return whitelist;
}

Result<WhitelistIndex> read_whitelist_index(ValueCursor& in) {
  std::uint64_t position = 0;
  // A whitelist index is stored as a two-item tuple: the u64 position, then a unit record as a
  // marker that must be present.
  VORELM_TRY(read_tuple(in, 2, "(position, unit)", [&](std::size_t item) -> Result<void> {
    if (item == 0) {
      position = VORELM_TRY(read_u64(in));
      return {};
    }
    return read_unit_record(in, "unit marker");
  }));
  return WhitelistIndex{static_cast<std::size_t>(position)};
}

Result<TokenIdPair> read_token_id_pair(ValueCursor& in) {
  static constexpr std::array<std::string_view, 2> kFields = {"base", "quote"};
  std::optional<WhitelistIndex> base;
  std::optional<WhitelistIndex> quote;
  // Slot 0 fills base and any other slot fills quote. Both dereferences assume both fields were
  // read.
  VORELM_TRY(read_record(in, RecordShape{"TokenIdPair", kFields, 2}, [&](std::size_t slot) -> Result<void> {
    (slot == 0 ? base : quote) = VORELM_TRY(read_whitelist_index(in));
    return {};
  }));
  return TokenIdPair{*base, *quote};
}

// The registry picks the parser for the field. With none, the error names the field's protocol as
// unregistered. Otherwise the parser's check_field judges the inner field.
Result<void> check_simulation_field(const SimulationField& field, const SimulatorRegistry& registry) {
  const FieldParser* parser = registry.parser_of(field);
  if (parser == nullptr) {
    return Unexpected(stored_field_mismatch_error("protocol `" + std::string(field.protocol()->text()) +
                                                  "` is not registered"));
  }
  return parser->check_field(field.field().get());
}

namespace {

// The resolved fields of a tree, each checked as check_simulation_field does.
Result<void> check_fields(const NumExpr& expr, const SimulatorRegistry& registry);
// Declared ahead because the numeric and boolean walks call each other.
Result<void> check_fields(const BoolExpr& expr, const SimulatorRegistry& registry);

Result<void> check_fields(const Identifier& identifier, const SimulatorRegistry& registry) {
  // Only the Field alternative of an identifier holds a resolved field. Any other identifier
  // passes without a check.
  if (const auto* field = std::get_if<Identifier::Field>(&identifier.value)) {
    return check_simulation_field(field->field, registry);
  }
  return {};
}

// Walks the tree depth first and stops at the first failing field. Literals hold no field, and
// calls check each argument in order.
Result<void> check_fields(const NumExpr& expr, const SimulatorRegistry& registry) {
  return std::visit(
      [&](const auto& alt) -> Result<void> {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, NumExpr::Literal>) {
          return {};
        } else if constexpr (std::is_same_v<T, NumExpr::Identifier>) {
          return check_fields(alt.identifier, registry);
        } else if constexpr (std::is_same_v<T, NumExpr::Pow>) {
          VORELM_TRY(check_fields(*alt.base, registry));
          return check_fields(*alt.exponent, registry);
        } else if constexpr (std::is_same_v<T, NumExpr::Call>) {
          for (const NumExpr& arg : alt.args) VORELM_TRY(check_fields(arg, registry));
          return {};
        } else if constexpr (std::is_same_v<T, NumExpr::Aggregation>) {
          // An aggregation's series is taken as either a plain identifier or a Call1. If it is any
          // other alternative, std::get throws std::bad_variant_access.
          if (const auto* plain = std::get_if<VecExpr::Identifier>(&alt.series->value)) {
            return check_fields(plain->identifier, registry);
          }
          return check_fields(std::get<VecExpr::Call1>(alt.series->value).argument, registry);
        } else {
          // The remaining alternatives are the ones with left and right operands held through
          // pointers.
          VORELM_TRY(check_fields(*alt.left, registry));
          return check_fields(*alt.right, registry);
        }
      },
      expr.value);
}

Result<void> check_fields(const BoolExpr& expr, const SimulatorRegistry& registry) {
  return std::visit(
      [&](const auto& alt) -> Result<void> {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, BoolExpr::Literal>) {
          return {};
        } else if constexpr (std::is_same_v<T, BoolExpr::Not>) {
          return check_fields(*alt.operand, registry);
        } else if constexpr (std::is_same_v<T, BoolExpr::And> || std::is_same_v<T, BoolExpr::Or>) {
          VORELM_TRY(check_fields(*alt.left, registry));
          return check_fields(*alt.right, registry);
        } else {
          // The last alternative holds its two operands by value rather than through pointers, and
          // each is handed to an overload of check_fields.
          VORELM_TRY(check_fields(alt.left, registry));
          return check_fields(alt.right, registry);
        }
      },
      expr.value);
}

}  // namespace

// Visits statements in order and stops at the first error. An if-else checks its condition, then
// the then-branch and the else-branch, recursively. Any statement that is neither Assign nor
// IfElse is taken to be Return.
Result<void> check_statement_fields(const std::vector<Statement>& statements, const SimulatorRegistry& registry) {
  for (const Statement& statement : statements) {
    if (const auto* assign = std::get_if<Statement::Assign>(&statement.value)) {
      VORELM_TRY(check_fields(assign->value, registry));
    } else if (const auto* branch = std::get_if<Statement::IfElse>(&statement.value)) {
      VORELM_TRY(check_fields(branch->condition, registry));
      VORELM_TRY(check_statement_fields(branch->then_branch, registry));
      VORELM_TRY(check_statement_fields(branch->else_branch, registry));
    } else {
      VORELM_TRY(check_fields(std::get<Statement::Return>(statement.value).value, registry));
    }
  }
  return {};
}

}  // namespace vorelm::persist
