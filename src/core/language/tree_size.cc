#include "language/tree_size.h"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace vorelm {

namespace {

class Counter {
 public:
  void identifier(const Identifier& identifier) {
    const auto* field = std::get_if<Identifier::Field>(&identifier.value);
    if (field != nullptr && std::find(fields_.begin(), fields_.end(), field->field) == fields_.end())
      fields_.push_back(field->field);
  }

  void number(const NumExpr& expr) {
    ++nodes_;
    std::visit(
        [this](const auto& node) {
          using T = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<T, NumExpr::Identifier>) {
            identifier(node.identifier);
          } else if constexpr (std::is_same_v<T, NumExpr::Pow>) {
            number(*node.base);
            number(*node.exponent);
          } else if constexpr (std::is_same_v<T, NumExpr::Call>) {
            for (const NumExpr& argument : node.args) number(argument);
          } else if constexpr (std::is_same_v<T, NumExpr::Aggregation>) {
            ++nodes_;
            std::visit(
                [this](const auto& series) {
                  if constexpr (std::is_same_v<std::decay_t<decltype(series)>, VecExpr::Identifier>)
                    identifier(series.identifier);
                  else
                    identifier(series.argument);
                },
                node.series->value);
          } else if constexpr (!std::is_same_v<T, NumExpr::Literal>) {
            number(*node.left);
            number(*node.right);
          }
        },
        expr.value);
  }

  void condition(const BoolExpr& expr) {
    ++nodes_;
    std::visit(
        [this](const auto& node) {
          using T = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<T, BoolExpr::Not>) {
            condition(*node.operand);
          } else if constexpr (std::is_same_v<T, BoolExpr::And> || std::is_same_v<T, BoolExpr::Or>) {
            condition(*node.left);
            condition(*node.right);
          } else if constexpr (!std::is_same_v<T, BoolExpr::Literal>) {
            number(node.left);
            number(node.right);
          }
        },
        expr.value);
  }

  TreeSize size() const { return TreeSize{nodes_, fields_.size()}; }

 private:
  std::size_t nodes_ = 0;
  std::vector<SimulationField> fields_;
};

}  // namespace

TreeSize tree_size(const NumExpr& expr) {
  Counter counter;
  counter.number(expr);
  return counter.size();
}

TreeSize tree_size(const BoolExpr& expr) {
  Counter counter;
  counter.condition(expr);
  return counter.size();
}

}  // namespace vorelm
