// The eleven-line build report of full_version().
#pragma once

#include <string>

#include "py_ref.h"

namespace vorelm {

std::string full_version_text();

// The module function full_version() (METH_FASTCALL | METH_KEYWORDS) and its docstring,
// whose first line is also the signature it binds its arguments by.
inline constexpr char kFullVersionDoc[] = "full_version()\n--\n\n";
PyObject* full_version_function(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace vorelm
