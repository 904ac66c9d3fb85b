// Errors of resolving an identifier to a simulator field, with their exact messages.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/error.h"

namespace vorelm {

struct ComposedIdentifier;

// "Unknown field " + metric: the error of a parser asked for a metric it does not have.
// `declared` lists the parser's metrics, for suggestions.
Error unknown_field_error(std::string_view metric, std::vector<std::string> declared = {});

// "Stored field does not match its parser: " + what: a field read from a stored form
// that the registry slot resolving it could not have made.
Error stored_field_mismatch_error(std::string_view what);
// The same error for a field of a kind the parser does not make: "a field of kind `F`
// cannot come from a parser of kind `P`".
Error stored_field_kind_error(std::string_view field_kind, std::string_view parser_kind);

// The identifier rebuilt from its parts and options: the parts joined by "."; when
// there is an option, ":{", the positional values quoted in order, then the named
// options sorted by name as name="value", separated by ", ", and "}".
std::string rebuild_identifier_text(std::span<const std::string> parts, std::span<const std::string> positional,
                                    std::span<const std::pair<std::string, std::string>> named);

// The registry lookup that precedes a parser's parse, and the parse itself.
class FieldLookupError {
 public:
  struct UnknownProtocol {
    std::string text;  // the protocol component as written
  };
  struct UnknownAgent {
    std::string text;  // the agent component as written
  };
  struct ParseError {
    Error error;  // the parser's error
  };
  struct InvalidIdentifier {
    std::string text;  // the rebuilt identifier
  };
  // Alternatives in order.
  using Variant = std::variant<UnknownProtocol, UnknownAgent, ParseError, InvalidIdentifier>;

  FieldLookupError(Variant value) : value_(std::move(value)) {}

  static FieldLookupError unknown_protocol(std::string_view text) {
    return FieldLookupError(UnknownProtocol{std::string(text)});
  }
  static FieldLookupError unknown_agent(std::string_view text) {
    return FieldLookupError(UnknownAgent{std::string(text)});
  }
  static FieldLookupError parse_error(Error error) {
    return FieldLookupError(ParseError{std::move(error)});
  }
  // Four or more components.
  static FieldLookupError invalid_identifier(const ComposedIdentifier& identifier);
  static FieldLookupError invalid_identifier(std::span<const std::string> parts,
                                             std::span<const std::string> positional,
                                             std::span<const std::pair<std::string, std::string>> named) {
    return FieldLookupError(InvalidIdentifier{rebuild_identifier_text(parts, positional, named)});
  }

  const Variant& value() const { return value_; }
  // "Unknown protocol x", "Unknown agent x", "Error parsing field: " + the parser
  // error's outermost message (its causes are dropped), "Invalid identifier x".
  std::string message() const;
  Error to_error() const { return Error(message()); }

 private:
  Variant value_;
};

// The error of resolving one identifier.
class FieldError {
 public:
  // The identifier's text does not parse as a composed identifier.
  struct InvalidIdentifier {
    std::string parse_error;  // the parse error's message
  };
  // The lookup or the chosen parser failed.
  struct BadIdentifier {
    FieldLookupError error;
  };
  using Variant = std::variant<InvalidIdentifier, BadIdentifier>;

  FieldError(Variant value) : value_(std::move(value)) {}
  FieldError(FieldLookupError error) : value_(BadIdentifier{std::move(error)}) {}

  const Variant& value() const { return value_; }
  // "Syntax Error: " + the parse error's message, or the lookup error's message.
  std::string message() const;
  Error to_error() const { return Error(message()); }

 private:
  Variant value_;
};

}  // namespace vorelm
