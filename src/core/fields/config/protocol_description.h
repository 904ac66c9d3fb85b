// Protocol descriptions: the documents (JSON or YAML) that name a protocol kind, the
// components its caller must supply and the metrics it offers, with their options.
//
// Reading builds ProtocolParserConfigUnchecked from a document value, validating
// identifiers on the way and ignoring keys it does not know at every level; validation
// then makes the ProtocolParserConfig that parsers are built from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/doc_value.h"
#include "fields/config/parameter_type.h"
#include "support/error.h"
#include "types/identifier.h"
#include "types/identifier_or_addr.h"

namespace vorelm {

// One option of a metric.
struct ProtocolParserFieldParameterConfig {
  types::Identifier name;
  ConfigFieldParameterType type;
  // True: the option may also be written without its name, at its index among the
  // metric's parameters.
  bool optional_name = false;
};

// One metric. The title and doc are kept for people only.
struct ProtocolParserFieldConfig {
  std::optional<std::string> name;
  std::optional<std::string> doc;
  types::Identifier symbol;
  std::vector<ProtocolParserFieldParameterConfig> parameters;
};

// A description as read, before its symbols are checked for repeats.
struct ProtocolParserConfigUnchecked {
  std::string name;  // the protocol kind, for messages
  // When present the protocol is registered under this name whatever the caller asks.
  std::optional<types::IdentifierOrAddr> singleton;
  std::vector<ConfigFieldComponentType> components;
  std::vector<ProtocolParserFieldConfig> protocol_metrics;
  std::vector<ProtocolParserFieldConfig> agent_metrics;
};

// A description whose metric symbols are unique within each list.
class ProtocolParserConfig {
 public:
  // Fails with "Encounter metric symbol `s` multiple times, should be unique" for the
  // first repeated symbol (protocol metrics first, each list in order).
  static Result<ProtocolParserConfig> validate(ProtocolParserConfigUnchecked unchecked);

  const std::string& name() const { return content_.name; }
  const std::optional<types::IdentifierOrAddr>& singleton() const { return content_.singleton; }
  const std::vector<ConfigFieldComponentType>& components() const { return content_.components; }
  const std::vector<ProtocolParserFieldConfig>& protocol_metrics() const { return content_.protocol_metrics; }
  const std::vector<ProtocolParserFieldConfig>& agent_metrics() const { return content_.agent_metrics; }

 private:
  explicit ProtocolParserConfig(ProtocolParserConfigUnchecked content) : content_(std::move(content)) {}
  ProtocolParserConfigUnchecked content_;
};

// Reads a description from a document value. Messages are the reader's ("missing field
// `name`", "duplicate field `symbol`", "unknown variant `X`, expected ...", "invalid
// type: ..., expected ...", or a validation text), each placed at the offending value's
// source position in the way of the document's format.
Result<ProtocolParserConfigUnchecked> read_description(const DocValue& document);

// Parse the text, read the description, validate it.
Result<ProtocolParserConfig> read_description_json(std::string_view text);
Result<ProtocolParserConfig> read_description_yaml(std::string_view text);

}  // namespace vorelm
