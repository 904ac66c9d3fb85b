/*
 * Handles the clock fields current_time and last_update. parse maps the metric name to a
 * GlobalField kind and rejects every option. write_key writes the kind back as the same metric
 * text, so a written key reads back as the same field.
 */
#include "fields/builtin/global_field_parser.h"

#include "fields/builtin/option_reader.h"
#include "fields/field_errors.h"

namespace vorelm {

std::string_view GlobalField::alternative_name() const {
  return kind_ == Kind::CurrentTime ? "CurrentTime" : "LastUpdate";
}

std::string_view GlobalField::metric() const { return kind_ == Kind::CurrentTime ? "current_time" : "last_update"; }

std::string GlobalField::describe() const { return "GlobalField::" + std::string(alternative_name()); }

void GlobalField::serialise(types::ValueWriter& out) const { out.unit_variant(alternative_name()); }

// Hashes only the kind's index, 0 or 1, so reordering Kind would change every signature.
void GlobalField::hash(types::HashSink& sink) const { sink.write_index(static_cast<std::size_t>(kind_)); }

void GlobalFieldParser::serialise(types::ValueWriter& out) const {
  out.begin_record(0);
  out.end_record();
}

Result<DynField> GlobalFieldParser::parse(std::string_view metric, const ComposedIdentifier& identifier) const {
  GlobalField::Kind kind;
  if (metric == "current_time") {
    kind = GlobalField::Kind::CurrentTime;
  } else if (metric == "last_update") {
    kind = GlobalField::Kind::LastUpdate;
  } else {
    return Unexpected(unknown_field_error(metric, {"current_time", "last_update"}));
  }
  // The reader takes nothing, so finish fails on the first option written. A named option x=1, for
  // example, gives "Unknown named parameter x: 1".
  VORELM_TRY(OptionReader(identifier).finish());
  return DynField::make<GlobalField>(kind);
}

Result<void> GlobalFieldParser::check_field(const Field& field) const {
  // Only the kind of the stored field is checked, since a GlobalField has no positions or options
  // to validate.
  VORELM_TRY(stored_field_of_kind<GlobalField>(field));
  return {};
}

void GlobalFieldParser::write_key(const Field& field, std::string& out) const {
  out += field_of_kind<GlobalField>(field, "Parser was switched during runtime").metric();
}

}  // namespace vorelm
