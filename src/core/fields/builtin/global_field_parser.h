// The base parser: the one-component names of the simulation clock.
#pragma once

#include <string>
#include <string_view>

#include "fields/field.h"

namespace vorelm {

// current_time or last_update.
class GlobalField final : public FieldBase<GlobalField> {
 public:
  static constexpr std::string_view kTypeName = "GlobalField";
  // Alternatives in order (the index is part of the stored forms and the signature).
  enum class Kind : unsigned char { CurrentTime = 0, LastUpdate = 1 };

  explicit GlobalField(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  // "CurrentTime" or "LastUpdate".
  std::string_view alternative_name() const;
  // "current_time" or "last_update".
  std::string_view metric() const;

  std::string describe() const override;
  void serialise(types::ValueWriter& out) const override;
  void hash(types::HashSink& sink) const override;
  bool operator==(const GlobalField& other) const { return kind_ == other.kind_; }

 private:
  Kind kind_;
};

class GlobalFieldParser final : public FieldParserBase<GlobalFieldParser> {
 public:
  static constexpr std::string_view kTypeName = "GlobalFieldParser";

  std::string describe() const override { return "GlobalFieldParser"; }
  // A record with no fields.
  void serialise(types::ValueWriter& out) const override;
  // "current_time" or "last_update" without any option; other components are not read.
  Result<DynField> parse(std::string_view metric, const ComposedIdentifier& identifier) const override;
  void write_key(const Field& field, std::string& out) const override;
  Result<void> check_field(const Field& field) const override;
};

}  // namespace vorelm
