/*
 * Gives ConfigField its text, structured and hash forms. Each form writes the metric index and
 * then the option values in their stored order.
 */
#include "fields/config/config_field.h"

namespace vorelm {

std::string ConfigField::describe() const {
  std::string out = "ConfigField { index: " + std::to_string(index_) + ", options: [";
  for (std::size_t i = 0; i < options_.size(); ++i) {
    if (i > 0) out += ", ";
    out += options_[i].describe();
  }
  out += "] }";
  return out;
}

void ConfigField::serialise(types::ValueWriter& out) const {
  out.begin_record(2);
  out.field("index");
  out.unsigned_integer(index_);
  out.field("options");
  out.begin_sequence(options_.size());
  for (const ConfigFieldParameterValue& option : options_) option.serialise(out);
  out.end_sequence();
  out.end_record();
}

void ConfigField::hash(types::HashSink& sink) const {
  sink.write_u64(index_);
  // Hashing the count first makes the length of the sequence part of the hash, not only its
  // contents.
  sink.write_count(options_.size());
  for (const ConfigFieldParameterValue& option : options_) option.hash_into(sink);
}

}  // namespace vorelm
