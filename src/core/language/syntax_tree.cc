#include "language/syntax_tree.h"

#include <array>

namespace vorelm {

namespace {

template <std::size_t N, class V>
std::string_view name_of(const std::array<std::string_view, N>& names, const V& variant) {
  static_assert(N == std::variant_size_v<V>, "one name per alternative");
  return names[variant.index()];
}

// Feeds a number by value (scale and zero sign do not matter), consistent with ==.
void hash_number(const Number& number, types::HashSink& sink) {
  sink.write_index(number.index());
  if (const Decimal* decimal = number.decimal()) {
    const Decimal normal = decimal->normalized();
    sink.write_u32(normal.low_word());
    sink.write_u32(normal.mid_word());
    sink.write_u32(normal.high_word());
    sink.write_u32(normal.flags_word());
  }
}

}  // namespace

const std::string* OptionName::name() const {
  const Named* named = std::get_if<Named>(&value);
  return named ? &named->name : nullptr;
}

std::int64_t Duration::count() const {
  return std::visit([](const auto& unit) { return unit.count; }, value);
}

void Duration::hash_into(types::HashSink& sink) const {
  sink.write_index(value.index());
  sink.write_i64(count());
}

void BoundExpr::hash_into(types::HashSink& sink) const {
  sink.write_index(value.index());
  if (const auto* delayed = std::get_if<DelayedCurrentTime>(&value)) {
    delayed->duration.hash_into(sink);
  } else if (const auto* exact = std::get_if<ExactTime>(&value)) {
    hash_number(exact->time, sink);
  }
}

void Window::hash_into(types::HashSink& sink) const {
  begin.hash_into(sink);
  end.hash_into(sink);
}

std::string_view alternative_name(const NumExpr& expr) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "Literal", "Identifier", "Add", "Sub", "Mul", "Div", "Pow", "Call", "Aggregation"};
  return name_of(kNames, expr.value);
}

std::string_view alternative_name(const VecExpr& expr) {
  static constexpr std::array<std::string_view, 2> kNames = {"Identifier", "Call1"};
  return name_of(kNames, expr.value);
}

std::string_view alternative_name(const BoolExpr& expr) {
  static constexpr std::array<std::string_view, 10> kNames = {
      "Eq", "Ne", "Lt", "Le", "Gt", "Ge", "And", "Or", "Not", "Literal"};
  return name_of(kNames, expr.value);
}

std::string_view alternative_name(const Identifier& identifier) {
  static constexpr std::array<std::string_view, 3> kNames = {"Unchecked", "Field", "Local"};
  return name_of(kNames, identifier.value);
}

std::string_view alternative_name(const BoundExpr& bound) {
  static constexpr std::array<std::string_view, 4> kNames = {
      "LastUpdate", "CurrentTime", "DelayedCurrentTime", "ExactTime"};
  return name_of(kNames, bound.value);
}

std::string_view alternative_name(const Duration& duration) {
  static constexpr std::array<std::string_view, 4> kNames = {"Weeks", "Days", "Hours", "Minutes"};
  return name_of(kNames, duration.value);
}

std::string_view alternative_name(const Statement& statement) {
  static constexpr std::array<std::string_view, 3> kNames = {"Assign", "IfElse", "Return"};
  return name_of(kNames, statement.value);
}

std::string_view alternative_name(const OptionName& name) {
  static constexpr std::array<std::string_view, 2> kNames = {"Positional", "Named"};
  return name_of(kNames, name.value);
}

}  // namespace vorelm
