/*
 * Applies the position-0 option rule. The constructor indexes the named options by name and keeps
 * a view of the positional values. take_first then removes the named value or reads the first
 * positional one, marking position 0 consumed. finish rejects whatever is left. A metric with an
 * option calls take_first and then finish, and a metric without one calls finish alone.
 */
#include "fields/builtin/option_reader.h"

#include <utility>

namespace vorelm {

OptionReader::OptionReader(const ComposedIdentifier& identifier) : positional_(identifier.positional) {
  // insert_or_assign makes a later option with the same name overwrite the earlier value.
  for (const auto& [name, value] : identifier.named) named_.insert_or_assign(name, value);
}

Result<std::string> OptionReader::take_first(std::string_view name) {
  constexpr std::size_t kPosition = 0;
  auto named = named_.find(name);
  const bool has_named = named != named_.end();
  const bool has_positional = !positional_.empty();
  first_consumed_ = true;
  if (has_named && has_positional) {
    return Unexpected(OptionBindingError(OptionBindingError::DuplicateParameter{
                                             kPosition, std::string(name), named->second, positional_.front()})
                          .to_error());
  }
  if (has_named) {
    // The named value is moved out and erased so that finish does not report it as unknown.
    std::string value = std::move(named->second);
    named_.erase(named);
    return value;
  }
  // The positional value stays in the span, and first_consumed_ alone records that it was taken.
  if (has_positional) return positional_.front();
  return Unexpected(
      OptionBindingError(OptionBindingError::MissingNamedPosParameter{kPosition, std::string(name)}).to_error());
}

Result<void> OptionReader::finish() const {
  if (!named_.empty()) {
    // std::map keeps its keys in byte order, so the first entry is the one to report.
    const auto& [name, value] = *named_.begin();
    return Unexpected(OptionBindingError(OptionBindingError::UnknownNamedParameter{name, value}).to_error());
  }
  // Example: with positional values [a, b], after take_first this is 1 and b is reported at
  // position 1; without take_first it is 0 and a is reported at position 0.
  const std::size_t first_unconsumed = first_consumed_ ? 1 : 0;
  if (positional_.size() > first_unconsumed) {
    return Unexpected(OptionBindingError(OptionBindingError::UnknownPositionalParameter{
                                             first_unconsumed, positional_[first_unconsumed]})
                          .to_error());
  }
  return {};
}

Error option_conversion_error(std::string_view option, Error cause) {
  std::string message = "Error in option ";
  message += option;
  message += ':';
  return std::move(cause).context(std::move(message));
}

}  // namespace vorelm
