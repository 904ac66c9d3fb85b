/*
 * Serves a registry slot with no fields: parsing fails with the unknown-field error, and no stored
 * field passes check_field.
 */
#include "fields/empty_field_parser.h"

#include "fields/field_errors.h"

namespace vorelm {

Result<DynField> EmptyFieldParser::parse(std::string_view metric, const ComposedIdentifier&) const {
  return Unexpected(unknown_field_error(metric));
}

// Fails for any field, whatever its kind.
Result<void> EmptyFieldParser::check_field(const Field& field) const {
  return Unexpected(stored_field_kind_error(field.type_name(), type_name()));
}

void EmptyFieldParser::write_key(const Field&, std::string&) const {
  internal_failure("EmptyFieldParser was asked for the key of a field it cannot make");
}

}  // namespace vorelm
