/*
 * Builds the errors raised while resolving an identifier to a field. The free functions make plain
 * Errors for unknown metrics and for stored fields that do not match their parser.
 * rebuild_identifier_text turns a parsed identifier back into text for the invalid-identifier
 * message. The two variant classes get their message by inspecting the alternative they hold.
 * FieldError either reports a syntax failure itself or passes on the message of the
 * FieldLookupError it wraps.
 */
#include "fields/field_errors.h"

#include <algorithm>
#include <vector>

#include "fields/composed_identifier.h"

namespace vorelm {

Error unknown_field_error(std::string_view metric, std::vector<std::string> declared) {
  std::string message = "Unknown field ";
  message += metric;
  // The declared names are moved into the help alongside the metric, so the caller's vector
  // argument is consumed here.
  return Error(std::move(message)).with_help(ErrorHelp::UnknownName{NameKind::Field, std::string(metric), std::move(declared)});
}

Error stored_field_mismatch_error(std::string_view what) {
  return Error("Stored field does not match its parser: " + std::string(what));
}

Error stored_field_kind_error(std::string_view field_kind, std::string_view parser_kind) {
  return stored_field_mismatch_error("a field of kind `" + std::string(field_kind) +
                                     "` cannot come from a parser of kind `" + std::string(parser_kind) + "`");
}

std::string rebuild_identifier_text(std::span<const std::string> parts, std::span<const std::string> positional,
                                    std::span<const std::pair<std::string, std::string>> named) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '.';
    out += parts[i];
  }
  // With no options the result is only the dotted parts, with no braces; empty parts and no
  // options give an empty string.
  if (positional.empty() && named.empty()) return out;

  // The sort works on pointers because named is a read-only span. stable_sort keeps pairs with
  // equal names in their input order. For example, parts {p, q}, positional {x} and named {b=1,
  // a=2} give p.q:{"x", a="2", b="1"}.
  std::vector<const std::pair<std::string, std::string>*> sorted;
  sorted.reserve(named.size());
  for (const auto& option : named) sorted.push_back(&option);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

  out += ":{";
  bool first = true;
  // Puts ", " before every item except the first, across both the positional loop and the named
  // loop.
  auto separate = [&] {
    if (!first) out += ", ";
    first = false;
  };
  for (const std::string& value : positional) {
    separate();
    out += '"';
    out += value;
    out += '"';
  }
  for (const auto* option : sorted) {
    separate();
    out += option->first;
    out += "=\"";
    out += option->second;
    out += '"';
  }
  out += '}';
  return out;
}

FieldLookupError FieldLookupError::invalid_identifier(const ComposedIdentifier& identifier) {
  // Forwards to the span overload, so both ways of building this error produce the same text.
  return invalid_identifier(identifier.parts, identifier.positional, identifier.named);
}

std::string FieldLookupError::message() const {
  struct Visitor {
    std::string operator()(const UnknownProtocol& e) const { return "Unknown protocol " + e.text; }
    std::string operator()(const UnknownAgent& e) const { return "Unknown agent " + e.text; }
    std::string operator()(const ParseError& e) const { return "Error parsing field: " + e.error.message(); }
    std::string operator()(const InvalidIdentifier& e) const { return "Invalid identifier " + e.text; }
  };
  // std::visit needs an overload for each of the four alternatives, so adding an alternative
  // without one fails to compile.
  return std::visit(Visitor{}, value_);
}

std::string FieldError::message() const {
  if (const auto* syntax = std::get_if<InvalidIdentifier>(&value_)) return "Syntax Error: " + syntax->parse_error;
  // The variant has only two alternatives, so anything that is not InvalidIdentifier here is
  // BadIdentifier.
  return std::get<BadIdentifier>(value_).error.message();
}

}  // namespace vorelm
