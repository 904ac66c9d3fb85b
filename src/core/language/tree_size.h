// How big a tree is, for the summaries people read (repr): its nodes and the distinct
// simulator fields it reads.
#pragma once

#include <cstddef>

#include "language/syntax_tree.h"

namespace vorelm {

struct TreeSize {
  std::size_t nodes = 0;   // NumExpr, BoolExpr and VecExpr nodes
  std::size_t fields = 0;  // distinct simulator fields
};

TreeSize tree_size(const NumExpr& expr);
TreeSize tree_size(const BoolExpr& expr);

}  // namespace vorelm
