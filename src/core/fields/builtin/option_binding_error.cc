/*
 * Turns each alternative of a binding error into one line of text. Visiting the variant picks the
 * wording, and to_error wraps the result in an Error.
 */
#include "fields/builtin/option_binding_error.h"

namespace vorelm {

std::string OptionBindingError::message() const {
  struct Visitor {
    std::string operator()(const UnknownPositionalParameter& e) const {
      return "Unknown positional parameter " + std::to_string(e.position) + ": " + e.value;
    }
    std::string operator()(const UnknownNamedParameter& e) const {
      return "Unknown named parameter " + e.name + ": " + e.value;
    }
    std::string operator()(const MissingNamedPosParameter& e) const {
      return "Missing named positional parameter " + e.name + " (" + std::to_string(e.position) + ")";
    }
    std::string operator()(const DuplicateParameter& e) const {
      return "Duplicate parameter " + e.name + ": " + e.named_value + " and " + e.positional_value + " at position " +
             std::to_string(e.position);
    }
  };
  // Visitor has one overload per alternative, so std::visit fails to compile if an alternative is
  // added without its wording.
  return std::visit(Visitor{}, value_);
}

}  // namespace vorelm
