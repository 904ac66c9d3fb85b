// The parser built from a protocol description: one per metric list (protocol metrics
// or agent metrics) of a registered protocol. It binds the options written on a metric
// to the metric's declared parameters and converts each value by its declared type.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fields/config/config_field.h"
#include "fields/config/parameter_type.h"
#include "fields/field.h"
#include "fields/whitelist.h"
#include "types/identifier.h"

namespace vorelm {

class ProtocolParserConfig;
struct ProtocolParserFieldConfig;

// A component bound to the caller's parameter value. One alternative: TokenWhitelist.
class ConfigFieldComponent {
 public:
  struct TokenWhitelist {
    Whitelist whitelist;
    bool operator==(const TokenWhitelist&) const = default;
  };
  using Variant = std::variant<TokenWhitelist>;

  ConfigFieldComponent(Variant value) : value_(std::move(value)) {}
  static ConfigFieldComponent token_whitelist(Whitelist whitelist) {
    return ConfigFieldComponent(TokenWhitelist{std::move(whitelist)});
  }

  const Variant& value() const { return value_; }
  // The whitelist of a TokenWhitelist component.
  const Whitelist& whitelist() const { return std::get<TokenWhitelist>(value_).whitelist; }

  // Externally tagged: {"TokenWhitelist": [symbols...]}.
  void serialise(types::ValueWriter& out) const;
  bool operator==(const ConfigFieldComponent&) const = default;

 private:
  Variant value_;
};

// One declared parameter of a metric.
struct ConfigFieldParserOption {
  ConfigFieldParameterType type;
  types::Identifier name;
  // May be written without its name, at the position equal to its index.
  bool positional = false;

  // A record: type (its description text), name, positional.
  void serialise(types::ValueWriter& out) const;
  bool operator==(const ConfigFieldParserOption&) const = default;
};

// One metric of the parser's list. Stored as a two-element tuple (symbol, parameters).
struct ConfigFieldMetric {
  types::Identifier symbol;
  std::vector<ConfigFieldParserOption> parameters;

  bool operator==(const ConfigFieldMetric&) const = default;
};

class ConfigFieldParser final : public FieldParserBase<ConfigFieldParser> {
 public:
  static constexpr std::string_view kTypeName = "ConfigFieldParser";

  ConfigFieldParser(std::vector<ConfigFieldComponent> components, std::vector<ConfigFieldMetric> metrics)
      : components_(std::move(components)), metrics_(std::move(metrics)) {}

  const std::vector<ConfigFieldComponent>& components() const { return components_; }
  // The whitelist of the first component; null when the parser has no component.
  const Whitelist* whitelist() const;

  std::string describe() const override;
  // A record: components, then fields (left out when there are none).
  void serialise(types::ValueWriter& out) const override;
  // Finds the metric by exact symbol ("Invalid field <metric>" otherwise), binds the
  // identifier's options to its parameters (the option binding errors), and converts
  // each value by its type (the conversion's own error, without context).
  Result<DynField> parse(std::string_view metric, const ComposedIdentifier& identifier) const override;
  // symbol, then ":{name=\"value\",...}" over the options that have a value.
  void write_key(const Field& field, std::string& out) const override;
  Result<void> check_field(const Field& field) const override;

  bool operator==(const ConfigFieldParser& other) const {
    return components_ == other.components_ && metrics_ == other.metrics_;
  }

 private:
  std::vector<ConfigFieldComponent> components_;
  std::vector<ConfigFieldMetric> metrics_;
};

// The metrics of a description list as the parser keeps them (titles and docs dropped,
// `optional_name` becoming `positional`).
std::vector<ConfigFieldMetric> config_field_metrics(const std::vector<ProtocolParserFieldConfig>& metrics);

// The protocol parser (from the protocol metrics) and the agent parser (from the agent
// metrics), both over the same bound components.
struct ConfigFieldParsers {
  ConfigFieldParser protocol;
  ConfigFieldParser agent;
};
ConfigFieldParsers build_parsers(const ProtocolParserConfig& description, const std::vector<ConfigFieldComponent>& components);

}  // namespace vorelm
