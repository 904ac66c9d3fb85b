#include "params/tree_structure.h"

#include <type_traits>

namespace vorelm {

namespace {

template <class T>
void write_vector(types::HashSink& sink, const std::vector<T>& items) {
  sink.write_count(items.size());
  for (const T& item : items) write_structure(sink, item);
}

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
    sink.write_index(name.value.index());
    if (const std::string* text = name.name()) sink.write_text(*text);
    // OptionValue has a single alternative: its payload alone.
    sink.write_text(value.text());
  }
  sink.write_u64(raw.position);
}

void write_structure(types::HashSink& sink, const Identifier& identifier) {
  sink.write_index(identifier.value.index());
  std::visit(
      [&sink](const auto& alternative) {
        using T = std::decay_t<decltype(alternative)>;
        if constexpr (std::is_same_v<T, Identifier::Unchecked>) {
          write_structure(sink, alternative.raw);
        } else if constexpr (std::is_same_v<T, Identifier::Field>) {
          alternative.field.hash_into(sink);
        } else {
          sink.write_text(alternative.name);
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
  if (const auto* identifier = std::get_if<VecExpr::Identifier>(&expr.value)) {
    write_structure(sink, identifier->identifier);
  } else {
    const auto& call = std::get<VecExpr::Call1>(expr.value);
    sink.write_text(call.name);
    write_structure(sink, call.argument);
  }
}

void write_structure(types::HashSink& sink, const NumExpr& expr) {
  sink.write_index(expr.value.index());
  std::visit(
      [&sink](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, NumExpr::Literal>) {
          write_structure(sink, node.value);
        } else if constexpr (std::is_same_v<T, NumExpr::Identifier>) {
          write_structure(sink, node.identifier);
        } else if constexpr (std::is_same_v<T, NumExpr::Pow>) {
          write_structure(sink, *node.base);
          write_structure(sink, *node.exponent);
        } else if constexpr (std::is_same_v<T, NumExpr::Call>) {
          sink.write_text(node.name);
          write_vector(sink, node.args);
        } else if constexpr (std::is_same_v<T, NumExpr::Aggregation>) {
          sink.write_text(node.function);
          write_structure(sink, *node.series);
          write_structure(sink, node.window);
        } else {  // Add, Sub, Mul, Div
          write_structure(sink, *node.left);
          write_structure(sink, *node.right);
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
          sink.write_bool(node.value);
        } else if constexpr (std::is_same_v<T, BoolExpr::Not>) {
          write_structure(sink, *node.operand);
        } else if constexpr (std::is_same_v<T, BoolExpr::And> || std::is_same_v<T, BoolExpr::Or>) {
          write_structure(sink, *node.left);
          write_structure(sink, *node.right);
        } else {  // comparisons of two numbers
          write_structure(sink, node.left);
          write_structure(sink, node.right);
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
          write_structure(sink, node.value);
        } else if constexpr (std::is_same_v<T, Statement::IfElse>) {
          write_structure(sink, node.condition);
          write_vector(sink, node.then_branch);
          write_vector(sink, node.else_branch);
        } else {
          write_structure(sink, node.value);
        }
      },
      statement.value);
}

void write_structure(types::HashSink& sink, const CustomFunction& function) {
  sink.write_text(function.name);
  write_texts(sink, function.args);
  write_vector(sink, function.statements);
}

}  // namespace vorelm
