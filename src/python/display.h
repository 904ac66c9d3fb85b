// Notebook display. The HTML of every class is written in Python (vorelm/_display.py), on top of
// the public methods, where escaping, layout and the optional highlighter are easiest to keep
// right; the types are immutable, so these C entry points hand each call over to it.
#pragma once

#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

// `vorelm._display.<function>(argument)`.
Result<PyRef> call_display(const char* function, PyObject* argument);

// `_repr_html_` of SealedParameters, Expression, Condition and Series.
PyObject* repr_html(PyObject* self, PyObject*);

inline constexpr char kReprHtmlDoc[] =
    "_repr_html_($self)\n--\n\nHTML for notebooks: a bounded summary whatever the size of the object";

}  // namespace vorelm

#define VORELM_DISPLAY_METHODS {"_repr_html_", ::vorelm::repr_html, METH_NOARGS, ::vorelm::kReprHtmlDoc}
