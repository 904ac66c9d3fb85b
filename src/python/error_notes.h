// Help for the user, worded: the exception notes (BaseException.add_note) that go with a
// library error. The core attaches the help as data (support/error_help.h); this is the
// one place that turns it into text, so every method words it alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

// The notes for `error`'s help, in the order a reader wants them: where, what instead.
std::vector<std::string> error_notes(const Error& error);

// The line of `text` holding byte `offset`, with its 1-based line and column and a caret
// under the place; a long line is cut to a window around the place.
std::string caret_excerpt(std::string_view text, std::size_t offset);

// Adds each note to `exception` (a new reference is not taken). A failure to add one is
// swallowed: notes are help, and must never replace the error they explain.
void add_notes(PyObject* exception, const std::vector<std::string>& notes);

// "did you mean 'x'?" and, when short, the declared names of that kind.
std::string unknown_name_note(const ErrorHelp::UnknownName& unknown);

}  // namespace vorelm
