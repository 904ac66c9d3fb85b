// Errors of binding the options written on a metric to its declared parameters. Shared
// by every parser that reads options (the built-in parsers and the description-driven
// parser).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

#include "support/error.h"

namespace vorelm {

class OptionBindingError {
 public:
  struct UnknownPositionalParameter {
    std::size_t position;
    std::string value;
    bool operator==(const UnknownPositionalParameter&) const = default;
  };
  struct UnknownNamedParameter {
    std::string name;
    std::string value;
    bool operator==(const UnknownNamedParameter&) const = default;
  };
  struct MissingNamedPosParameter {
    std::size_t position;
    std::string name;
    bool operator==(const MissingNamedPosParameter&) const = default;
  };
  struct DuplicateParameter {
    std::size_t position;
    std::string name;
    std::string named_value;
    std::string positional_value;
    bool operator==(const DuplicateParameter&) const = default;
  };
  // Alternatives in order.
  using Variant =
      std::variant<UnknownPositionalParameter, UnknownNamedParameter, MissingNamedPosParameter, DuplicateParameter>;

  OptionBindingError(Variant value) : value_(std::move(value)) {}

  const Variant& value() const { return value_; }
  // "Unknown positional parameter 1: x", "Unknown named parameter b: 2",
  // "Missing named positional parameter pair (0)",
  // "Duplicate parameter token: ETH and USDC at position 0".
  std::string message() const;
  Error to_error() const { return Error(message()); }

  bool operator==(const OptionBindingError&) const = default;

 private:
  Variant value_;
};

}  // namespace vorelm
