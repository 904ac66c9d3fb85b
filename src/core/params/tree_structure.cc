/*
 * Implements the structural-byte writers: each overload feeds one syntax-tree node kind into a
 * HashSink and recurses through write_structure into its children, so a whole CustomFunction is
 * hashed from its name down to its numbers and identifiers. A node held in a variant writes its
 * alternative index first, then a payload chosen at compile time for that alternative. Leaves that
 * define their own hash_into (numbers, durations, bounds, windows, resolved fields) hand off to
 * it, so their bytes match their container hashing. Every visit ends in a static_assert on
 * kUnhandledNode, so a node kind added without bytes fails to compile.
 */
#include "params/tree_structure.h"

#include <type_traits>

#include "language/tree_children.h"

namespace vorelm {

namespace {

// A node whose bytes are its children's, in written order, and nothing else.
template <class Node>
void write_children(types::HashSink& sink, const Node& node) {
  // The generic lambda picks the overload by each child's static type, so every child type of a
  // node passed here needs a write_structure overload; no count is written, so the node type alone
  // fixes how many children follow.
  for_each_child(node, [&sink](const auto& child) { write_structure(sink, child); });
}

template <class T>
void write_vector(types::HashSink& sink, const std::vector<T>& items) {
  // The count comes first so adjacent vectors cannot trade elements: then=[a,b], else=[] writes
  // 2,a,b,0 while then=[a], else=[b] writes 1,a,1,b.
  sink.write_count(items.size());
  for (const T& item : items) write_structure(sink, item);
}

// The same count-then-items layout as write_vector, for names that are plain strings rather than
// tree nodes.
void write_texts(types::HashSink& sink, const std::vector<std::string>& texts) {
  sink.write_count(texts.size());
  for (const std::string& text : texts) sink.write_text(text);
}

}  // namespace

void write_structure(types::HashSink& sink, const Number& number) { number.hash_into(sink); }

void write_structure(types::HashSink& sink, const RawIdentifier& raw) {
  sink.write_text(raw.name);
  sink.write_count(raw.options.size());
  for (const auto& [name, value] : raw.options) {
    // The index tells the option-name alternatives apart; only an alternative that carries text
    // adds its text after it.
    sink.write_index(name.value.index());
    if (const std::string* text = name.name()) sink.write_text(*text);
    // OptionValue has a single alternative: its payload alone.
    sink.write_text(value.text());
  }
  // The source position is part of the bytes, so the same identifier written at another position
  // hashes differently.
  sink.write_u64(raw.position);
}

void write_structure(types::HashSink& sink, const Identifier& identifier) {
  // Written first so an unchecked, a resolved and a local identifier with the same text still give
  // different bytes.
  sink.write_index(identifier.value.index());
  std::visit(
      [&sink](const auto& alternative) {
        using T = std::decay_t<decltype(alternative)>;
        if constexpr (std::is_same_v<T, Identifier::Unchecked>) {
          write_structure(sink, alternative.raw);
        } else if constexpr (std::is_same_v<T, Identifier::Field>) {
          alternative.field.hash_into(sink);
        } else if constexpr (std::is_same_v<T, Identifier::Local>) {
          sink.write_text(alternative.name);
        } else {
          static_assert(kUnhandledNode<T>, "a new identifier kind: define its signature bytes here");
        }
      },
      identifier.value);
}

// Durations, bounds and windows hash themselves by these rules (they are also keys of
// hash containers), so their bytes are defined once, beside their types.
void write_structure(types::HashSink& sink, const Duration& duration) { duration.hash_into(sink); }

void write_structure(types::HashSink& sink, const BoundExpr& bound) { bound.hash_into(sink); }

void write_structure(types::HashSink& sink, const Window& window) { window.hash_into(sink); }

void write_structure(types::HashSink& sink, const VecExpr& expr) {
  sink.write_index(expr.value.index());
  std::visit(
      [&sink](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, VecExpr::Identifier>) {
          write_children(sink, node);
        } else if constexpr (std::is_same_v<T, VecExpr::Call1>) {
          // The function name precedes the argument, so two different calls on the same series
          // differ.
          sink.write_text(node.name);
          write_children(sink, node);
        } else {
          static_assert(kUnhandledNode<T>, "a new series node: define its signature bytes here");
        }
      },
      expr.value);
}

void write_structure(types::HashSink& sink, const NumExpr& expr) {
  sink.write_index(expr.value.index());
  std::visit(
      [&sink](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, NumExpr::Literal>) {
          // Goes through the Number overload, so equal values in different decimal spellings give
          // one literal signature.
          write_structure(sink, node.value);
        } else if constexpr (is_node_one_of<T, NumExpr::Identifier, NumExpr::Add, NumExpr::Sub, NumExpr::Mul,
                                            NumExpr::Div, NumExpr::Pow>) {
          // The children carry no operator mark, so a+b and a-b differ only in the alternative
          // index written above.
          write_children(sink, node);
        } else if constexpr (std::is_same_v<T, NumExpr::Call>) {
          sink.write_text(node.name);
          // Call arguments are a vector, so their count is written, unlike the fixed children of
          // the operator nodes.
          write_vector(sink, node.args);
        } else if constexpr (std::is_same_v<T, NumExpr::Aggregation>) {
          sink.write_text(node.function);
          write_children(sink, node);
        } else {
          static_assert(kUnhandledNode<T>, "a new number node: define its signature bytes here");
        }
      },
      expr.value);
}

void write_structure(types::HashSink& sink, const BoolExpr& expr) {
  sink.write_index(expr.value.index());
  std::visit(
      [&sink](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, BoolExpr::Literal>) {
          // A truth value takes one byte.
          sink.write_bool(node.value);
        } else if constexpr (is_node_one_of<T, BoolExpr::Eq, BoolExpr::Ne, BoolExpr::Lt, BoolExpr::Le, BoolExpr::Gt,
                                            BoolExpr::Ge, BoolExpr::And, BoolExpr::Or, BoolExpr::Not>) {
          write_children(sink, node);
        } else {
          static_assert(kUnhandledNode<T>, "a new condition node: define its signature bytes here");
        }
      },
      expr.value);
}

void write_structure(types::HashSink& sink, const Statement& statement) {
  sink.write_index(statement.value.index());
  std::visit(
      [&sink](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Statement::Assign>) {
          sink.write_text(node.name);
          // The assigned name before its value, so renaming a local changes the signature.
          write_structure(sink, node.value);
        } else if constexpr (std::is_same_v<T, Statement::IfElse>) {
          write_structure(sink, node.condition);
          // Both branches are count-prefixed, which keeps statements from moving between them
          // unnoticed.
          write_vector(sink, node.then_branch);
          write_vector(sink, node.else_branch);
        } else if constexpr (std::is_same_v<T, Statement::Return>) {
          write_children(sink, node);
        } else {
          static_assert(kUnhandledNode<T>, "a new statement: define its signature bytes here");
        }
      },
      statement.value);
}

void write_structure(types::HashSink& sink, const CustomFunction& function) {
  // Name, then argument names, then body, each vector with its count.
  sink.write_text(function.name);
  write_texts(sink, function.args);
  write_vector(sink, function.statements);
}

}  // namespace vorelm
