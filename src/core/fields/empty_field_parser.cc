#include "fields/empty_field_parser.h"

#include "fields/field_errors.h"

namespace vorelm {

Result<DynField> EmptyFieldParser::parse(std::string_view metric, const ComposedIdentifier&) const {
  return Unexpected(unknown_field_error(metric));
}

void EmptyFieldParser::write_key(const Field&, std::string&) const {
  internal_failure("EmptyFieldParser was asked for the key of a field it cannot make");
}

}  // namespace vorelm
