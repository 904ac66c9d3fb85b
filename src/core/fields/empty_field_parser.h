// The parser of a registry slot that names no field: every metric is unknown.
#pragma once

#include <string>
#include <string_view>

#include "fields/field.h"

namespace vorelm {

class EmptyFieldParser final : public FieldParserBase<EmptyFieldParser> {
 public:
  static constexpr std::string_view kTypeName = "EmptyFieldParser";

  std::string describe() const override { return "EmptyFieldParser"; }
  // A unit record: it has no state.
  void serialise(types::ValueWriter& out) const override { out.unit_record(); }
  // Always "Unknown field " + metric.
  Result<DynField> parse(std::string_view metric, const ComposedIdentifier& identifier) const override;
  // Never reached, since this parser makes no fields.
  void write_key(const Field& field, std::string& out) const override;
  // Always the kind error: no field comes from this parser.
  Result<void> check_field(const Field& field) const override;
};

}  // namespace vorelm
