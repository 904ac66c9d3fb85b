// The children of each syntax-tree node, named once so that a walker which only recurses
// through a node does not restate its shape.
//
// A child is a NumExpr, BoolExpr, VecExpr, Identifier, Window or Statement that the node
// holds, visited in written order; payloads such as names, numbers and truth values are
// not children. A walker handles the alternatives it cares about and hands every other
// one to for_each_child (or try_each_child, which stops at the first error).
#pragma once

#include <type_traits>
#include <variant>

#include "language/syntax_tree.h"
#include "support/error.h"

namespace vorelm {

// For walkers that must handle every node type themselves (what they write is a
// contract, as the signature bytes are): branch with is_node_one_of and end with
// static_assert(kUnhandledNode<T>, ...), so that a new node type fails to build there
// as it does here.
template <class T, class... Ts>
inline constexpr bool is_node_one_of = (std::is_same_v<T, Ts> || ...);

template <class>
inline constexpr bool kUnhandledNode = false;

namespace tree_children_detail {

// Calls `step` on each child of the alternative `node` until one returns false; returns
// false when stopped.
template <class Node, class Step>
bool each(Node& node, Step& step) {
  using T = std::remove_const_t<Node>;
  if constexpr (is_node_one_of<T, NumExpr::Add, NumExpr::Sub, NumExpr::Mul, NumExpr::Div, BoolExpr::And,
                               BoolExpr::Or>) {
    return step(*node.left) && step(*node.right);
  } else if constexpr (is_node_one_of<T, BoolExpr::Eq, BoolExpr::Ne, BoolExpr::Lt, BoolExpr::Le, BoolExpr::Gt,
                                      BoolExpr::Ge>) {
    return step(node.left) && step(node.right);
  } else if constexpr (std::is_same_v<T, NumExpr::Pow>) {
    return step(*node.base) && step(*node.exponent);
  } else if constexpr (std::is_same_v<T, BoolExpr::Not>) {
    return step(*node.operand);
  } else if constexpr (is_node_one_of<T, NumExpr::Identifier, VecExpr::Identifier>) {
    return step(node.identifier);
  } else if constexpr (std::is_same_v<T, VecExpr::Call1>) {
    return step(node.argument);
  } else if constexpr (std::is_same_v<T, NumExpr::Call>) {
    for (auto& argument : node.args)
      if (!step(argument)) return false;
    return true;
  } else if constexpr (std::is_same_v<T, NumExpr::Aggregation>) {
    return step(*node.series) && step(node.window);
  } else if constexpr (is_node_one_of<T, Statement::Assign, Statement::Return>) {
    return step(node.value);
  } else if constexpr (std::is_same_v<T, Statement::IfElse>) {
    if (!step(node.condition)) return false;
    for (auto& statement : node.then_branch)
      if (!step(statement)) return false;
    for (auto& statement : node.else_branch)
      if (!step(statement)) return false;
    return true;
  } else if constexpr (is_node_one_of<T, NumExpr::Literal, BoolExpr::Literal, Identifier::Unchecked,
                                      Identifier::Field, Identifier::Local>) {
    return true;
  } else if constexpr (is_node_one_of<T, NumExpr, BoolExpr, VecExpr, Identifier, Statement>) {
    return std::visit([&step](auto& alternative) { return each(alternative, step); }, node.value);
  } else if constexpr (std::is_same_v<T, Window>) {
    return true;  // its bounds hold no expressions
  } else {
    static_assert(kUnhandledNode<T>, "a new node type: name its children here");
    return true;
  }
}

}  // namespace tree_children_detail

// Calls `visit(child)` on each child of `node`: a tree type (NumExpr, BoolExpr, VecExpr,
// Identifier, Statement, Window) or one of their alternatives, const or not.
template <class Node, class Visit>
void for_each_child(Node& node, Visit&& visit) {
  auto step = [&visit](auto& child) {
    visit(child);
    return true;
  };
  tree_children_detail::each(node, step);
}

// As for_each_child with a `visit` that returns Result<void>: stops at the first error
// and returns it.
template <class Node, class Visit>
Result<void> try_each_child(Node& node, Visit&& visit) {
  Result<void> outcome;
  auto step = [&visit, &outcome](auto& child) {
    outcome = visit(child);
    return outcome.has_value();
  };
  tree_children_detail::each(node, step);
  return outcome;
}

}  // namespace vorelm
