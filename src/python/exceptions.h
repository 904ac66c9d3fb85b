// The module's exception types: the four data errors of the input decoding, and the
// internal-failure exception that ends a call whose internal invariant broke.
#pragma once

#include <cstdint>
#include <string_view>

#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

// In registration order.
enum class DataErrorKind : uint8_t { MissingData, InvalidDatatype, MismatchDataSize, EmptyTimeseries };
inline constexpr DataErrorKind kDataErrorKinds[] = {DataErrorKind::MissingData, DataErrorKind::InvalidDatatype,
                                                    DataErrorKind::MismatchDataSize,
                                                    DataErrorKind::EmptyTimeseries};

// The short name, e.g. "MissingDataError".
const char* data_error_name(DataErrorKind kind);

// The exception type, created on first use and kept for the life of the process.
Result<PyObject*> data_error_type(DataErrorKind kind);

// A new data error with `message` as its single argument, wrapped as a library error;
// raised as itself unless context is added on the way up.
Error data_error(DataErrorKind kind, std::string_view message);

// Derived directly from BaseException so that `except Exception` does not swallow a
// broken invariant. Not added to the module.
Result<PyObject*> internal_failure_type();

}  // namespace vorelm
