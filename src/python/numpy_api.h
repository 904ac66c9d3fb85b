// The NumPy C API, shared by every source of the module through one function table.
//
// The table is loaded on first need (ensure_numpy), not at import, so that importing the
// module does not import NumPy. Include this header instead of <numpy/arrayobject.h>.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#ifndef NPY_NO_DEPRECATED_API
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#endif
#define PY_ARRAY_UNIQUE_SYMBOL vorelm_numpy_api
#ifndef VORELM_NUMPY_API_DEFINITION
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>

#include "support/error.h"

namespace vorelm {

// Loads the API table, importing NumPy, unless it is loaded already.
Result<void> ensure_numpy();

}  // namespace vorelm
