/*
 * Turns a parsed JSON or YAML document into a protocol description in two stages. read_description
 * walks the top-level map with read_record and hands each recognised key to a field reader
 * (read_metric, read_parameter, read_list and the scalar readers). Each reader checks its value's
 * type and fails at that value's source position. The result is a ProtocolParserConfigUnchecked,
 * and ProtocolParserConfig::validate then rejects repeated metric symbols. read_description_json
 * and read_description_yaml chain document parsing, reading and validation, stopping at the first
 * error.
 */
#include "fields/config/protocol_description.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <type_traits>
#include <unordered_set>

#include "codec/doc_error.h"
#include "codec/json_reader.h"
#include "codec/yaml_reader.h"

namespace vorelm {

namespace {

// Wraps a message placed at the source position of `at` as a failed result; every reader here
// reports its errors this way.
Unexpected fail_at(const DocValue& at, std::string_view message) { return Unexpected(error_at(at, message)); }

// A repeat is found after reading, on values that no longer carry a source position, so this error
// has none.
Error repeated_symbol_error(std::string_view symbol) {
  return Error("Encounter metric symbol `" + std::string(symbol) + "` multiple times, should be unique");
}

// Walks the entries of a map in source order and hands each known key's value to
// `on_field` with the key's index in `keys`. Keys that are not texts or not listed are
// skipped; a listed key given twice fails at its second occurrence, before its value is
// looked at. Returns which keys were seen, for the caller's required-key checks.
template <class OnField>
Result<std::vector<bool>> read_record(const DocValue& value, std::string_view expected,
                                      std::span<const std::string_view> keys, OnField&& on_field) {
  const DocMap* map = value.as_map();
  if (map == nullptr) return fail_at(value, invalid_type_message(value, expected));
  // One flag for each entry of `keys`, at the same index, so callers test seen[i] for keys[i].
  std::vector<bool> seen(keys.size(), false);
  for (const DocEntry& entry : *map) {
    const std::string* key = entry.key.as_string();
    // Keys that are not texts are ignored like unlisted ones rather than failing.
    if (key == nullptr) continue;
    const auto found = std::find(keys.begin(), keys.end(), *key);
    if (found == keys.end()) continue;
    const auto index = static_cast<std::size_t>(found - keys.begin());
    // The failure is placed at the second key itself; the first occurrence's value was already
    // read, so a bad first value fails before the repeat is noticed.
    if (seen[index]) return fail_at(entry.key, duplicate_field_message(*key));
    seen[index] = true;
    // The first error from on_field ends the walk and is returned unchanged.
    VORELM_TRY(on_field(index, entry.value));
  }
  return seen;
}

Result<std::string> read_string(const DocValue& value) {
  const std::string* text = value.as_string();
  if (text == nullptr) return fail_at(value, invalid_type_message(value, "a string"));
  return *text;
}

// An absent optional may also be written as null.
Result<std::optional<std::string>> read_optional_string(const DocValue& value) {
  // A null value yields an absent string, yet read_record still counts the key as seen.
  if (value.is_null()) return std::nullopt;
  return VORELM_TRY(read_string(value));
}

Result<bool> read_bool(const DocValue& value) {
  const bool* flag = value.as_bool();
  if (flag == nullptr) return fail_at(value, invalid_type_message(value, "a boolean"));
  return *flag;
}

Result<types::Identifier> read_identifier(const DocValue& value) {
  // Identifier::create checks the text, and its error text is placed at the value's source
  // position.
  std::string text = VORELM_TRY(read_string(value));
  auto identifier = types::Identifier::create(std::move(text));
  if (!identifier) return fail_at(value, identifier.error().text());
  return std::move(*identifier);
}

Result<std::optional<types::IdentifierOrAddr>> read_optional_identifier_or_addr(const DocValue& value) {
  // Null, like an absent key, leaves the singleton empty; any other value must parse as an
  // identifier or address.
  if (value.is_null()) return std::nullopt;
  std::string text = VORELM_TRY(read_string(value));
  auto name = types::IdentifierOrAddr::parse(std::move(text));
  if (!name) return fail_at(value, name.error().text());
  return std::move(*name);
}

template <class ReadItem>
auto read_list(const DocValue& value, ReadItem&& read_item)
    -> Result<std::vector<typename std::invoke_result_t<ReadItem, const DocValue&>::value_type>> {
  using Item = typename std::invoke_result_t<ReadItem, const DocValue&>::value_type;
  // The item type is taken from what read_item returns inside its Result, so read_list(field,
  // read_metric) yields a vector of ProtocolParserFieldConfig.
  const DocArray* items = value.as_array();
  if (items == nullptr) return fail_at(value, invalid_type_message(value, "a sequence"));
  std::vector<Item> out;
  out.reserve(items->size());
  // Items are read in order, and the first failing item fails the whole list.
  for (const DocValue& item : *items) out.push_back(VORELM_TRY(read_item(item)));
  return out;
}

// A unit variant is written as its text; anything else cannot name one.
template <std::size_t N>
Result<std::string_view> read_variant_text(const DocValue& value, std::string_view enum_name,
                                           const std::array<std::string_view, N>& accepted) {
  const std::string* text = value.as_string();
  // A non-text value is reported as the wrong type, with "enum <name>" as the expected form.
  if (text == nullptr) return fail_at(value, invalid_type_message(value, "enum " + std::string(enum_name)));
  const auto found = std::find(accepted.begin(), accepted.end(), *text);
  if (found == accepted.end()) return fail_at(value, unknown_variant_message(*text, accepted));
  // Returns the entry of `accepted` rather than the document's string, so the view stays valid
  // after the document is gone.
  return *found;
}

Result<ConfigFieldComponentType> read_component(const DocValue& value) {
  const std::string_view text = VORELM_TRY(read_variant_text(value, "ConfigFieldComponentType", kComponentTypeTexts));
  // The dereference cannot meet nullopt: read_variant_text returns only entries of
  // kComponentTypeTexts, and component_type_from_text maps its single entry.
  return *component_type_from_text(text);
}

Result<ConfigFieldParameterType> read_parameter_type(const DocValue& value) {
  const std::string_view text = VORELM_TRY(read_variant_text(value, "ConfigFieldParameterType", kParameterTypeTexts));
  // As for components: the accepted text comes from kParameterTypeTexts, the same table
  // parameter_type_from_text scans.
  return *parameter_type_from_text(text);
}

Result<ProtocolParserFieldParameterConfig> read_parameter(const DocValue& value) {
  // The key order fixes the indices the switch below uses: 0 name, 1 type, 2 optional_name.
  static constexpr std::string_view kKeys[] = {"name", "type", "optional_name"};
  std::optional<types::Identifier> name;
  std::optional<ConfigFieldParameterType> type;
  bool optional_name = false;
  const std::vector<bool> seen =
      VORELM_TRY(read_record(value, "struct ProtocolParserFieldParameterConfig", kKeys,
                             [&](std::size_t key, const DocValue& field) -> Result<void> {
                               switch (key) {
                                 case 0: name = VORELM_TRY(read_identifier(field)); break;
                                 case 1: type = VORELM_TRY(read_parameter_type(field)); break;
                                 default: optional_name = VORELM_TRY(read_bool(field)); break;
                               }
                               return {};
                             }));
  // Required keys are checked only after the whole map is walked, so a bad value under any known
  // key is reported before a missing key. Example: {type: Token} fails with the missing field
  // `name`.
  if (!seen[0]) return fail_at(value, missing_field_message("name"));
  if (!seen[1]) return fail_at(value, missing_field_message("type"));
  return ProtocolParserFieldParameterConfig{std::move(*name), *type, optional_name};
}

Result<ProtocolParserFieldConfig> read_metric(const DocValue& value) {
  // The name key goes into `title`. Both it and doc may be absent or null, and parameters stays
  // empty when its key is absent.
  static constexpr std::string_view kKeys[] = {"name", "doc", "symbol", "parameters"};
  std::optional<std::string> title;
  std::optional<std::string> doc;
  std::optional<types::Identifier> symbol;
  std::vector<ProtocolParserFieldParameterConfig> parameters;
  const std::vector<bool> seen = VORELM_TRY(
      read_record(value, "struct ProtocolParserFieldConfig", kKeys, [&](std::size_t key, const DocValue& field) -> Result<void> {
        switch (key) {
          case 0: title = VORELM_TRY(read_optional_string(field)); break;
          case 1: doc = VORELM_TRY(read_optional_string(field)); break;
          case 2: symbol = VORELM_TRY(read_identifier(field)); break;
          default: parameters = VORELM_TRY(read_list(field, read_parameter)); break;
        }
        return {};
      }));
  // symbol is the only required key of a metric.
  if (!seen[2]) return fail_at(value, missing_field_message("symbol"));
  return ProtocolParserFieldConfig{std::move(title), std::move(doc), std::move(*symbol), std::move(parameters)};
}

Result<void> check_unique_symbols(const std::vector<ProtocolParserFieldConfig>& metrics) {
  // The set holds views into the metrics' own symbol texts, valid for as long as `metrics` is.
  std::unordered_set<std::string_view> seen;
  for (const ProtocolParserFieldConfig& metric : metrics) {
    // insert reports false on a repeat, so the symbol named is the first repeated one in list
    // order.
    if (!seen.insert(metric.symbol.text()).second) return Unexpected(repeated_symbol_error(metric.symbol.text()));
  }
  return {};
}

}  // namespace

Result<ProtocolParserConfigUnchecked> read_description(const DocValue& document) {
  static constexpr std::string_view kKeys[] = {"name", "singleton", "components", "protocol_metrics", "agent_metrics"};
  std::string name;
  std::optional<types::IdentifierOrAddr> singleton;
  std::vector<ConfigFieldComponentType> components;
  std::vector<ProtocolParserFieldConfig> protocol_metrics;
  std::vector<ProtocolParserFieldConfig> agent_metrics;
  const std::vector<bool> seen = VORELM_TRY(read_record(
      document, "struct ProtocolParserConfigUnchecked", kKeys, [&](std::size_t key, const DocValue& field) -> Result<void> {
        switch (key) {
          case 0: name = VORELM_TRY(read_string(field)); break;
          case 1: singleton = VORELM_TRY(read_optional_identifier_or_addr(field)); break;
          case 2: components = VORELM_TRY(read_list(field, read_component)); break;
          case 3: protocol_metrics = VORELM_TRY(read_list(field, read_metric)); break;
          default: agent_metrics = VORELM_TRY(read_list(field, read_metric)); break;
        }
        return {};
      }));
  // Only name is required; when their keys are absent, singleton stays empty and components and
  // both metric lists stay empty.
  if (!seen[0]) return fail_at(document, missing_field_message("name"));
  return ProtocolParserConfigUnchecked{std::move(name), std::move(singleton), std::move(components),
                                       std::move(protocol_metrics), std::move(agent_metrics)};
}

Result<ProtocolParserConfig> ProtocolParserConfig::validate(ProtocolParserConfigUnchecked unchecked) {
  // Protocol metrics are checked before agent metrics. Each list is checked on its own, so one
  // symbol may appear once in each.
  VORELM_TRY(check_unique_symbols(unchecked.protocol_metrics));
  VORELM_TRY(check_unique_symbols(unchecked.agent_metrics));
  return ProtocolParserConfig(std::move(unchecked));
}

Result<ProtocolParserConfig> read_description_json(std::string_view text) {
  const DocValue document = VORELM_TRY(read_json(text));
  // A syntax error from read_json stops before reading; otherwise reading errors come before
  // validation errors.
  return ProtocolParserConfig::validate(VORELM_TRY(read_description(document)));
}

Result<ProtocolParserConfig> read_description_yaml(std::string_view text) {
  // The same as the JSON path; only the document parser differs.
  const DocValue document = VORELM_TRY(read_yaml(text));
  return ProtocolParserConfig::validate(VORELM_TRY(read_description(document)));
}

}  // namespace vorelm
