/*
 * Implements the description-driven parser. Each ConfigFieldParser holds its components and a list
 * of metrics with their declared parameters, built from a protocol description by
 * config_field_metrics and build_parsers. parse finds the metric by name and binds the written
 * options to its parameters by position or by name. It converts each value by its declared type,
 * resolving tokens against the first component's whitelist if there is one, and stores the
 * metric's index with the values. check_field validates a stored ConfigField against the metric
 * list and the whitelist, and write_key writes it back as metric:{name="value",...}.
 */
#include "fields/config/config_field_parser.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "fields/builtin/option_binding_error.h"
#include "fields/composed_identifier.h"
#include "fields/config/protocol_description.h"

namespace vorelm {

namespace {

// Used when parse finds no metric of that name; parse attaches help that lists the declared
// metrics.
Error invalid_field_error(std::string_view metric) { return Error("Invalid field " + std::string(metric)); }

Unexpected binding_failure(OptionBindingError::Variant error) {
  return Unexpected(OptionBindingError(std::move(error)).to_error());
}

// Converts a written value by its declared type. With a whitelist, tokens become their
// positions in it, and a token it does not list is rejected.
Result<ConfigFieldParameterValue> convert_option(ConfigFieldParameterType type, const std::string& text,
                                                 const Whitelist* whitelist) {
  using Type = ConfigFieldParameterType;
  // Each optional type converts exactly as its required counterpart does; parse handles an absent
  // value before calling here, so text is always a written value.
  switch (type) {
    case Type::Token:
    case Type::OptionalToken: {
      // With a whitelist, a token is stored as its index in it. With [ETH, USDC], for example,
      // "USDC" is stored as index 1. Without a whitelist, the validated symbol itself is stored.
      if (whitelist != nullptr) {
        auto index = whitelist->index_of(text);
        if (!index) return Unexpected(whitelist->lookup_error(index.error()));
        return ConfigFieldParameterValue(*index);
      }
      auto symbol = types::TokenSymbol::create(text);
      if (!symbol) return Unexpected(symbol.error().to_error());
      return ConfigFieldParameterValue(std::move(*symbol));
    }
    case Type::TokenPair:
    case Type::OptionalTokenPair: {
      if (whitelist != nullptr) {
        auto pair = whitelist->pair_of(text);
        if (!pair) return Unexpected(whitelist->lookup_error(pair.error()));
        return ConfigFieldParameterValue(*pair);
      }
      // With no whitelist, the pair text is parsed into two free symbols instead of two positions.
      auto pair = types::TokenSymbolPair::parse(text);
      if (!pair) return Unexpected(pair.error().to_error());
      return ConfigFieldParameterValue(std::move(*pair));
    }
    case Type::Identifier:
    case Type::OptionalIdentifier: {
      auto identifier = types::Identifier::create(text);
      if (!identifier) return Unexpected(identifier.error().to_error());
      return ConfigFieldParameterValue(std::move(*identifier));
    }
    case Type::IdentifierOrAddress:
    case Type::OptionalIdentifierOrAddress: {
      auto name = types::IdentifierOrAddr::parse(text);
      if (!name) return Unexpected(name.error().to_error());
      return ConfigFieldParameterValue(std::move(*name));
    }
    case Type::Address:
    case Type::OptionalAddress: {
      auto address = types::EthAddress::parse(text);
      if (!address) return Unexpected(address.error().to_error());
      return ConfigFieldParameterValue(std::move(*address));
    }
    case Type::String:
    // String parameters take the written text unchanged, with no validation.
    case Type::OptionalString: return ConfigFieldParameterValue(text);
  }
  // Every enumerator returns above, so this is reached only for a type value outside the
  // enumeration.
  internal_failure("Unknown option type");
}

}  // namespace

void ConfigFieldComponent::serialise(types::ValueWriter& out) const {
  // Written as the TokenWhitelist variant, with the whitelist as its payload.
  out.begin_variant("TokenWhitelist");
  whitelist().serialise(out);
  out.end_variant();
}

void ConfigFieldParserOption::serialise(types::ValueWriter& out) const {
  out.begin_record(3);
  out.field("type");
  // The type is written as its text form from parameter_type_text.
  out.unit_variant(parameter_type_text(type));
  out.field("name");
  name.serialise(out);
  out.field("positional");
  out.boolean(positional);
  out.end_record();
}

const Whitelist* ConfigFieldParser::whitelist() const {
  // Only the first component serves token lookups. With no components, tokens are parsed and
  // stored as free symbols.
  return components_.empty() ? nullptr : &components_.front().whitelist();
}

std::string ConfigFieldParser::describe() const {
  std::string out = "ConfigFieldParser { components: [";
  for (std::size_t i = 0; i < components_.size(); ++i) {
    if (i > 0) out += ", ";
    out += "TokenWhitelist([";
    const auto& symbols = components_[i].whitelist().symbols();
    for (std::size_t j = 0; j < symbols.size(); ++j) {
      if (j > 0) out += ", ";
      out += symbols[j].text();
    }
    out += "])";
  }
  out += "], fields: [";
  for (std::size_t i = 0; i < metrics_.size(); ++i) {
    if (i > 0) out += ", ";
    out += metrics_[i].symbol.text();
    out += '(';
    for (std::size_t j = 0; j < metrics_[i].parameters.size(); ++j) {
      const ConfigFieldParserOption& option = metrics_[i].parameters[j];
      if (j > 0) out += ", ";
      out += option.name.text();
      out += ": ";
      out += parameter_type_variant_name(option.type);
      if (option.positional) out += " (positional)";
    }
    out += ')';
  }
  out += "] }";
  return out;
}

void ConfigFieldParser::serialise(types::ValueWriter& out) const {
  // The fields entry is left out when there are no metrics, so the record count must be 1 in that
  // case and 2 otherwise to match what is written.
  out.begin_record(metrics_.empty() ? 1 : 2);
  out.field("components");
  out.begin_sequence(components_.size());
  for (const ConfigFieldComponent& component : components_) component.serialise(out);
  out.end_sequence();
  if (!metrics_.empty()) {
    out.field("fields");
    out.begin_sequence(metrics_.size());
    for (const ConfigFieldMetric& metric : metrics_) {
      // Each metric is written as a two-element sequence: its symbol, then the sequence of its
      // parameters.
      out.begin_sequence(2);
      metric.symbol.serialise(out);
      out.begin_sequence(metric.parameters.size());
      for (const ConfigFieldParserOption& option : metric.parameters) option.serialise(out);
      out.end_sequence();
      out.end_sequence();
    }
    out.end_sequence();
  }
  out.end_record();
}

Result<DynField> ConfigFieldParser::parse(std::string_view metric, const ComposedIdentifier& identifier) const {
  // A linear search by symbol text; if two metrics share a name, the first one wins.
  const auto found = std::find_if(metrics_.begin(), metrics_.end(),
                                  [metric](const ConfigFieldMetric& entry) { return entry.symbol.text() == metric; });
  if (found == metrics_.end()) {
    std::vector<std::string> declared;
    // The declared metric names go into the UnknownName help.
    for (const ConfigFieldMetric& entry : metrics_) declared.push_back(entry.symbol.str());
    return Unexpected(invalid_field_error(metric).with_help(
        ErrorHelp::UnknownName{NameKind::Field, std::string(metric), std::move(declared)}));
  }

  // Ordered by name, so the first one left over is the first in byte order.
  std::map<std::string, std::string, std::less<>> named;
  // A name written twice keeps its last value. The map order makes the report of a leftover name
  // deterministic.
  for (const auto& [name, value] : identifier.named) named[name] = value;
  const std::vector<std::string>& positional = identifier.positional;
  // Records which positional values a parameter took, indexed by position, for the leftover check
  // below.
  std::vector<bool> consumed(positional.size(), false);

  std::vector<ConfigFieldParameterValue> values;
  values.reserve(found->parameters.size());
  for (std::size_t i = 0; i < found->parameters.size(); ++i) {
    const ConfigFieldParserOption& option = found->parameters[i];
    const auto named_value = named.find(option.name.text());
    std::optional<std::string> written;
    // A positional parameter takes the value at its own declaration index i, not the next unused
    // one. Example: with parameters (a positional, b named, c positional and optional) and
    // positional values [x, y], a gets x, c gets none, and y at position 1 is then rejected as
    // unknown.
    if (option.positional && i < positional.size()) {
      consumed[i] = true;
      // A parameter written both at its position and by its name is a duplicate, even when the two
      // values are equal.
      if (named_value != named.end()) {
        return binding_failure(OptionBindingError::DuplicateParameter{i, option.name.str(), named_value->second,
                                                                     positional[i]});
      }
      written = positional[i];
    } else if (named_value != named.end()) {
      // Erasing the name means that only unmatched names remain for the leftover check.
      written = std::move(named_value->second);
      named.erase(named_value);
    }
    // An absent optional parameter is stored as none so that the values stay aligned with the
    // parameters; an absent required one fails.
    if (!written) {
      if (!is_optional(option.type)) {
        return binding_failure(OptionBindingError::MissingNamedPosParameter{i, option.name.str()});
      }
      values.push_back(ConfigFieldParameterValue::none());
      continue;
    }
    // The first conversion failure stops the parse, so errors appear in declaration order and come
    // before any leftover-option error.
    values.push_back(VORELM_TRY(convert_option(option.type, *written, whitelist())));
  }

  // The first leftover name in byte order is reported, with the metric's declared parameter names
  // as help.
  if (!named.empty()) {
    const auto& [name, value] = *named.begin();
    std::vector<std::string> declared;
    for (const ConfigFieldParserOption& option : found->parameters) declared.push_back(option.name.str());
    // binding_failure returns an Unexpected; .error() takes the Error back out so that help can be
    // attached.
    return Unexpected(binding_failure(OptionBindingError::UnknownNamedParameter{name, value})
                          .error()
                          .with_help(ErrorHelp::UnknownName{NameKind::Option, name, std::move(declared)}));
  }
  // Reports the first positional value that no parameter took, in position order.
  for (std::size_t position = 0; position < positional.size(); ++position) {
    if (!consumed[position]) {
      return binding_failure(OptionBindingError::UnknownPositionalParameter{position, positional[position]});
    }
  }
  // The metric's position in metrics_ is what identifies it in the stored field; check_field and
  // write_key index metrics_ by it.
  const auto index = static_cast<std::size_t>(found - metrics_.begin());
  return DynField::make<ConfigField>(index, std::move(values));
}

Result<void> ConfigFieldParser::check_field(const Field& field) const {
  const ConfigField* config = VORELM_TRY(stored_field_of_kind<ConfigField>(field));
  // A stored index is checked against this parser's list, because the field may have been made by
  // another parser.
  if (config->index() >= metrics_.size()) {
    return Unexpected(stored_field_mismatch_error("metric index " + std::to_string(config->index()) +
                                                  " outside a list of " + std::to_string(metrics_.size()) +
                                                  " metrics"));
  }
  const ConfigFieldMetric& metric = metrics_[config->index()];
  // The stored values have to match the metric's parameter count exactly.
  if (config->options().size() != metric.parameters.size()) {
    return Unexpected(stored_field_mismatch_error(std::to_string(config->options().size()) + " option values for " +
                                                  std::to_string(metric.parameters.size()) + " parameters of `" +
                                                  std::string(metric.symbol.text()) + "`"));
  }
  for (const ConfigFieldParameterValue& option : config->options()) {
    // Only values stored as whitelist positions are checked; symbol values do not depend on the
    // whitelist.
    if (const auto* index = std::get_if<WhitelistIndex>(&option.value())) {
      VORELM_TRY(check_stored_position(*index, whitelist()));
    } else if (const auto* pair = std::get_if<TokenIdPair>(&option.value())) {
      VORELM_TRY(check_stored_position(pair->base, whitelist()));
      VORELM_TRY(check_stored_position(pair->quote, whitelist()));
    }
  }
  return {};
}

void ConfigFieldParser::write_key(const Field& field, std::string& out) const {
  const ConfigField& config = field_of_kind<ConfigField>(field, "Parser swapped during runtime: expected ConfigField");
  // A field resolved against other parameters of equal signature can name a metric
  // this parser does not have; that is a broken pairing, not bad input.
  if (config.index() >= metrics_.size()) internal_failure("Parser swapped during runtime: unknown metric index");
  const ConfigFieldMetric& metric = metrics_[config.index()];
  out += metric.symbol.text();

  const std::vector<ConfigFieldParameterValue>& values = config.options();
  // When every value is none, including when the metric has no parameters, only the bare metric
  // symbol is written.
  if (std::all_of(values.begin(), values.end(), [](const auto& value) { return value.is_none(); })) return;
  out += ":{";
  bool first = true;
  // Only indices present in both lists are written.
  const std::size_t count = std::min(values.size(), metric.parameters.size());
  for (std::size_t i = 0; i < count; ++i) {
    // None values are skipped along with their separator. Example: values (none, "x") for
    // parameters (a, b) write metric:{b="x"}, and the first flag keeps a comma from leading.
    if (values[i].is_none()) continue;
    if (!first) out += ',';
    first = false;
    out += metric.parameters[i].name.text();
    out += "=\"";
    // Positions are turned back into symbol text through the same whitelist that parse used.
    values[i].write_text(whitelist(), out);
    out += '"';
  }
  out += '}';
}

// Copies each described metric's symbol and parameters in order; a parameter's optional_name
// becomes its positional flag.
std::vector<ConfigFieldMetric> config_field_metrics(const std::vector<ProtocolParserFieldConfig>& metrics) {
  std::vector<ConfigFieldMetric> out;
  out.reserve(metrics.size());
  for (const ProtocolParserFieldConfig& metric : metrics) {
    std::vector<ConfigFieldParserOption> options;
    options.reserve(metric.parameters.size());
    for (const ProtocolParserFieldParameterConfig& parameter : metric.parameters) {
      options.push_back(ConfigFieldParserOption{parameter.type, parameter.name, parameter.optional_name});
    }
    out.push_back(ConfigFieldMetric{metric.symbol, std::move(options)});
  }
  return out;
}

// Both parsers get the same components, so protocol metrics and agent metrics resolve tokens
// against the same whitelist and differ only in their metric lists.
ConfigFieldParsers build_parsers(const ProtocolParserConfig& description,
                                 const std::vector<ConfigFieldComponent>& components) {
  return ConfigFieldParsers{
      ConfigFieldParser(components, config_field_metrics(description.protocol_metrics())),
      ConfigFieldParser(components, config_field_metrics(description.agent_metrics())),
  };
}

}  // namespace vorelm
