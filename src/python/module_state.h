// The module's process-wide state: its type objects, exception types, the cached
// decimal.Decimal type, interned strings and the integer constants decoding needs.
//
// The module is initialised once per process and refuses other interpreters, so one
// static instance serves every call without a per-call module lookup. Everything in
// it is created on first need and kept until the process ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "number/decimal.h"
#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

struct ModuleState {
  PyObject* module = nullptr;    // the initialised module, returned by a second initialisation
  int64_t interpreter_id = -1;   // the interpreter that owns the module

  PyTypeObject* condition_type = nullptr;
  PyTypeObject* expression_type = nullptr;
  PyTypeObject* parameters_type = nullptr;
  PyTypeObject* sealed_parameters_type = nullptr;
  PyTypeObject* series_type = nullptr;
  PyTypeObject* series_storage_type = nullptr;  // not public: the memory behind a Series' arrays
  PyTypeObject* column_type = nullptr;

  PyObject* data_error_types[4] = {};  // indexed by DataErrorKind
  PyObject* internal_failure_type = nullptr;
  PyObject* decimal_type = nullptr;
  // decimal.Decimal objects of the integers -kCachedIntegers..kCachedIntegers (scale 0),
  // made on first need: a result is immutable, so equal small results share one object.
  static constexpr int kCachedIntegers = 256;
  PyObject* small_decimals[2 * kCachedIntegers + 1] = {};
  // The bounds of an object-array integer beyond 64 bits: 2^96 and the shift of 64.
  PyObject* two_pow_96 = nullptr;
  PyObject* sixty_four = nullptr;

  std::unordered_map<std::string, PyObject*> interned;
};

ModuleState& module_state();

// An interned str kept for the life of the process (borrowed).
Result<PyObject*> interned_text(std::string_view text);

// decimal.Decimal, imported on first need.
Result<PyObject*> python_decimal_type();

// The decimal.Decimal equal to `value`, scale included (1.50 stays 1.50): what
// decimal.Decimal makes of its text, by a cheaper route where there is one (a shared
// object for a small integer, the constructor from an int for any other integer).
Result<PyRef> decimal_to_python(const Decimal& value);

}  // namespace vorelm
