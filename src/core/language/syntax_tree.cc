/*
 * Out-of-line members of the syntax tree nodes, plus compile-time checks of each variant's
 * alternative order. Every hash_into writes the variant index before any payload, so equal
 * payloads under different alternatives feed the sink different bytes; for example, Days{3} and
 * Hours{3} differ.
 */
#include "language/syntax_tree.h"

#include <type_traits>

namespace vorelm {

// The stored forms write these names and the signature these indices: a renamed or
// reordered alternative must fail here rather than change stored bytes. New alternatives
// go at the end.
static_assert(alternatives_are<OptionName>({"Positional", "Named"}));
static_assert(alternatives_are<OptionValue>({"String"}));
static_assert(alternatives_are<Identifier>({"Unchecked", "Field", "Local"}));
static_assert(alternatives_are<Duration>({"Weeks", "Days", "Hours", "Minutes"}));
static_assert(alternatives_are<BoundExpr>({"LastUpdate", "CurrentTime", "DelayedCurrentTime", "ExactTime"}));
static_assert(alternatives_are<VecExpr>({"Identifier", "Call1"}));
static_assert(alternatives_are<NumExpr>({"Literal", "Identifier", "Add", "Sub", "Mul", "Div", "Pow", "Call",
                                         "Aggregation"}));
static_assert(alternatives_are<BoolExpr>({"Eq", "Ne", "Lt", "Le", "Gt", "Ge", "And", "Or", "Not", "Literal"}));
static_assert(alternatives_are<Statement>({"Assign", "IfElse", "Return"}));

namespace {

}  // namespace

const std::string* OptionName::name() const {
  const Named* named = std::get_if<Named>(&value);
  // The pointer aims into this node's variant and stays valid only while the node lives and keeps
  // its Named alternative.
  return named ? &named->name : nullptr;
}

std::int64_t Duration::count() const {
  // Every unit stores a field named count, so one generic lambda reads all four.
  return std::visit([](const auto& unit) { return unit.count; }, value);
}

void Duration::hash_into(types::HashSink& sink) const {
  sink.write_index(value.index());
  sink.write_i64(count());
}

void BoundExpr::hash_into(types::HashSink& sink) const {
  sink.write_index(value.index());
  // LastUpdate and CurrentTime carry no payload, so their index alone tells them apart.
  if (const auto* delayed = std::get_if<DelayedCurrentTime>(&value)) {
    delayed->duration.hash_into(sink);
  } else if (const auto* exact = std::get_if<ExactTime>(&value)) {
    exact->time.hash_into(sink);
  }
}

const Identifier& VecExpr::series_identifier() const {
  // Reuses the non-const overload, which only returns a reference and writes nothing.
  return const_cast<VecExpr&>(*this).series_identifier();
}

Identifier& VecExpr::series_identifier() {
  return std::visit(
      [](auto& alternative) -> ::vorelm::Identifier& {
        // Any alternative other than VecExpr::Identifier is read through its argument member;
        // Call1 is the only such alternative.
        if constexpr (std::is_same_v<std::decay_t<decltype(alternative)>, VecExpr::Identifier>)
          return alternative.identifier;
        else
          return alternative.argument;
      },
      value);
}

void Window::hash_into(types::HashSink& sink) const {
  // Begin goes in before end, so a window and its reversed bounds hash differently.
  begin.hash_into(sink);
  end.hash_into(sink);
}

}  // namespace vorelm
