// The display tree: a parsed expression or condition as nested labelled nodes, the form
// get_syntax_tree hands to Python. A label marks each child's place with "{}".
#pragma once

#include <string>
#include <vector>

#include "language/syntax_tree.h"

namespace vorelm {

struct DisplayNode {
  std::string name;
  std::vector<DisplayNode> args;

  bool operator==(const DisplayNode&) const = default;
};

// Built from trees as parsed: an identifier holding a resolved field has no label, and
// meeting one is an internal failure. Local identifiers show their name.
DisplayNode display_tree(const NumExpr& expr);
DisplayNode display_tree(const BoolExpr& expr);
DisplayNode display_tree(const BoundExpr& bound);
DisplayNode display_tree(const Window& window);

}  // namespace vorelm
