// Slips of writing that a parse error alone explains badly ("expected one of ..." at a
// "==" says nothing about the language writing equality with one "="). Found from the
// text at the place the parse failed and attached to the error as help.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "support/error.h"

namespace vorelm {

enum class EntryKind { Expression, Condition, CustomFunction };

// The slip the text shows at `offset`, the furthest place the parse reached.
std::optional<ErrorHelp::Slip> writing_slip(std::string_view text, std::size_t offset, EntryKind entry);

// `error` with the slip at its text offset attached, when there is one.
Error with_writing_slip(Error error, std::string_view text, EntryKind entry);

}  // namespace vorelm
