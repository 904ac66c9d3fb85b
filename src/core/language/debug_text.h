// Structural debug texts of syntax trees, as the objects' text forms and the expected
// time ranges show them: an alternative without payload is its name; one with payload is
// its name and the payload items in parentheses, separated by ", "; a record is its type
// name, " { ", "field: value" pairs separated by ", ", and " }"; strings are quoted;
// vectors are "[...]"; numbers use their debug form (Normal(1.50), NaN).
//
// Example: Window { begin: DelayedCurrentTime(Days(7)), end: CurrentTime }.
#pragma once

#include <string>

#include "language/syntax_tree.h"

namespace vorelm {

std::string debug_text(const NumExpr& expr);
std::string debug_text(const BoolExpr& expr);
std::string debug_text(const Statement& statement);
std::string debug_text(const CustomFunction& function);
std::string debug_text(const Identifier& identifier);
std::string debug_text(const Window& window);
std::string debug_text(const BoundExpr& bound);
std::string debug_text(const Duration& duration);

}  // namespace vorelm
