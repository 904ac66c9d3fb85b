/*
 * Out-of-line parts of the field handle, of parser key writing and of tagged parser serialisation.
 */
#include "fields/field.h"

namespace vorelm {

DynField::DynField(std::shared_ptr<const Field> field) : field_(std::move(field)) {
  if (!field_) internal_failure("A field handle was made without a field");
}

bool DynField::operator==(const DynField& other) const {
  // A shared field object skips the comparison; otherwise equals checks the kind, then the
  // payload.
  return field_ == other.field_ || field_->equals(*other.field_);
}

void DynField::serialise(types::ValueWriter& out) const {
  out.begin_variant(field_->type_name());
  field_->serialise(out);
  out.end_variant();
}

// Builds a fresh string and lets the parser's write_key append the key to it.
std::string FieldParser::key(const Field& field) const {
  std::string out;
  write_key(field, out);
  return out;
}

void serialise_tagged(const FieldParser& parser, types::ValueWriter& out) {
  out.begin_variant(parser.type_name());
  parser.serialise(out);
  out.end_variant();
}

}  // namespace vorelm
