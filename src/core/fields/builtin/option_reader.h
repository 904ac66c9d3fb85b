// The option rules shared by the built-in parsers: each of their metrics takes at most
// one option, at position 0, written either by name or as a bare value, and everything
// else written on the identifier is rejected.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "fields/builtin/option_binding_error.h"
#include "fields/composed_identifier.h"
#include "support/error.h"

namespace vorelm {

class OptionReader {
 public:
  // Gathers the named options by name; a name written twice keeps its last value.
  // `identifier` must outlive the reader.
  explicit OptionReader(const ComposedIdentifier& identifier);

  // Takes the value of option `name` at position 0: the named value or the first
  // positional value, whichever was written. Both written is DuplicateParameter,
  // neither is MissingNamedPosParameter. Position 0 counts as consumed afterwards.
  Result<std::string> take_first(std::string_view name);

  // Rejects what was not taken: the named options left, the first by name
  // (UnknownNamedParameter), then the first positional value not consumed
  // (UnknownPositionalParameter).
  Result<void> finish() const;

 private:
  std::map<std::string, std::string, std::less<>> named_;
  std::span<const std::string> positional_;
  bool first_consumed_ = false;
};

// "Error in option <name>:" with the conversion's error as its cause.
Error option_conversion_error(std::string_view option, Error cause);

}  // namespace vorelm
