/*
 * Holds the shared NumPy API table and loads it on first call, reporting import failures as
 * Errors.
 */
#define VORELM_NUMPY_API_DEFINITION
#include "numpy_api.h"

#include "python_error.h"

namespace vorelm {

// A non-null table means a previous call already loaded it; otherwise NumPy is imported and any
// raised Python exception is taken into the returned Error.
Result<void> ensure_numpy() {
  if (PyArray_API != nullptr) return {};
  if (_import_array() < 0) return Unexpected(fetch_python_error());
  return {};
}

}  // namespace vorelm
