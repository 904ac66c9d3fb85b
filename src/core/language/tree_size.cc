/*
 * Measures a tree in one recursive walk. Counter::visit counts NumExpr, BoolExpr and VecExpr
 * nodes, records each distinct Field identifier, and then recurses through for_each_child.
 * Alternatives, identifiers and windows are passed through but not counted as nodes.
 */
#include "language/tree_size.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "language/tree_children.h"

namespace vorelm {

namespace {

class Counter {
 public:
  template <class Node>
  void visit(const Node& node) {
    if constexpr (std::is_same_v<Node, NumExpr> || std::is_same_v<Node, BoolExpr> || std::is_same_v<Node, VecExpr>) {
      ++nodes_;
    } else if constexpr (std::is_same_v<Node, Identifier>) {
      const auto* field = std::get_if<Identifier::Field>(&node.value);
      // The linear search keeps each field once. For example, a + a over the same field gives
      // nodes 3 (Add, Identifier, Identifier) and fields 1.
      if (field != nullptr && std::find(fields_.begin(), fields_.end(), field->field) == fields_.end())
        fields_.push_back(field->field);
    }
    for_each_child(node, [&](const auto& child) { visit(child); });
  }

  TreeSize size() const { return TreeSize{nodes_, fields_.size()}; }

 private:
  std::size_t nodes_ = 0;
  std::vector<SimulationField> fields_;
};

template <class Tree>
TreeSize size_of(const Tree& tree) {
  Counter counter;
  counter.visit(tree);
  return counter.size();
}

}  // namespace

TreeSize tree_size(const NumExpr& expr) { return size_of(expr); }
TreeSize tree_size(const BoolExpr& expr) { return size_of(expr); }

}  // namespace vorelm
