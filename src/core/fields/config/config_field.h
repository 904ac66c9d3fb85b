// The field made by a description-driven parser: which metric of the parser's list,
// and the value bound to each of its declared parameters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fields/config/parameter_value.h"
#include "fields/field.h"

namespace vorelm {

class ConfigField final : public FieldBase<ConfigField> {
 public:
  static constexpr std::string_view kTypeName = "ConfigField";

  // `options` holds one value per declared parameter, in declaration order.
  ConfigField(std::size_t index, std::vector<ConfigFieldParameterValue> options)
      : index_(index), options_(std::move(options)) {}

  // Position of the metric in its parser's list.
  std::size_t index() const { return index_; }
  const std::vector<ConfigFieldParameterValue>& options() const { return options_; }

  std::string describe() const override;
  // A record: index, options.
  void serialise(types::ValueWriter& out) const override;
  // The index, then the options as a sequence.
  void hash(types::HashSink& sink) const override;
  bool operator==(const ConfigField& other) const { return index_ == other.index_ && options_ == other.options_; }

 private:
  std::size_t index_;
  std::vector<ConfigFieldParameterValue> options_;
};

}  // namespace vorelm
