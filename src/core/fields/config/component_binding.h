// Binding the caller's parameter values to the components a description asks for.
#pragma once

#include <span>
#include <vector>

#include "codec/doc_value.h"
#include "fields/config/config_field_parser.h"
#include "fields/config/parameter_type.h"
#include "support/error.h"

namespace vorelm {

// Pairs components and values by position; the walk stops at the end of the shorter
// list, so extra values are ignored and components without a value are left out. A
// token whitelist takes an array of token symbol texts (repeats dropped); anything else
// fails with "Expected Token array", caused by the invalid-type error or the symbol's
// validation report.
Result<std::vector<ConfigFieldComponent>> bind_components(std::span<const ConfigFieldComponentType> components,
                                                          std::span<const DocValue> values);

}  // namespace vorelm
