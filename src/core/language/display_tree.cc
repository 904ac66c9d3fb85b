/*
 * Turns parsed numeric, boolean, bound and window trees into DisplayNode trees by visiting each
 * variant alternative and recursing into its children. A node's name is a label with one "{}" per
 * placeholder, and args holds the children in the order their placeholders appear. Operators
 * become two-child nodes through binary, calls and "not" put their operands in args, and literals,
 * identifiers and time bounds become leaves. Identifiers go through identifier_node, so an
 * unresolved one shows in the identifier text form and a local one by its name.
 */
#include "language/display_tree.h"

#include "language/identifier_text.h"
#include "support/error.h"

namespace vorelm {

namespace {

// Merges the lambdas given to it into one callable, so std::visit calls the lambda whose parameter
// matches the held alternative; with no generic lambda among them, a visit that leaves an
// alternative out does not compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Spelled out for compilers without deduction for aggregates.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// A leaf has no children, so its name carries no "{}" placeholder.
DisplayNode leaf(std::string name) { return DisplayNode{std::move(name), {}}; }

// The left child goes first so that it fills the first "{}" of the label, e.g. "{} - {}" reads
// left minus right.
DisplayNode binary(std::string label, DisplayNode left, DisplayNode right) {
  DisplayNode node{std::move(label), {}};
  node.args.reserve(2);
  node.args.push_back(std::move(left));
  node.args.push_back(std::move(right));
  return node;
}

// Unchecked identifiers are shown in the identifier text form and locals by their bare name, so a
// resolved field is the only case without a label.
DisplayNode identifier_node(const Identifier& identifier) {
  return std::visit(
      Overloaded{
          [](const Identifier::Unchecked& unchecked) { return leaf(identifier_text(unchecked.raw)); },
          [](const Identifier::Field&) -> DisplayNode {
            // The explicit return type keeps this lambda's result type the same as the others',
            // which std::visit requires, since this branch ends in a failure call with no return.
            internal_failure("Should be visited before semantic transformation");
          },
          [](const Identifier::Local& local) { return leaf(local.name); },
      },
      identifier.value);
}

// An aggregation's series is either a plain identifier or a one-argument call over an identifier;
// the call becomes a node labelled with its name and "({})" whose single child is the identifier.
DisplayNode series_node(const VecExpr& series) {
  return std::visit(
      Overloaded{
          [](const VecExpr::Identifier& id) { return identifier_node(id.identifier); },
          [](const VecExpr::Call1& call) {
            DisplayNode node{call.name + "({})", {}};
            node.args.push_back(identifier_node(call.argument));
            return node;
          },
      },
      series.value);
}

// Builds a leaf label from the unit and count, e.g. a Days duration whose count() is 7 gives
// "days(7)"; the count is written by std::to_string.
std::string duration_label(const Duration& duration) {
  std::string unit = std::visit(
      Overloaded{
          [](const Duration::Weeks&) { return std::string("weeks("); },
          [](const Duration::Days&) { return std::string("days("); },
          [](const Duration::Hours&) { return std::string("hours("); },
          [](const Duration::Minutes&) { return std::string("minutes("); },
      },
      duration.value);
  return unit + std::to_string(duration.count()) + ")";
}

}  // namespace

// Numeric operands are held through pointers and dereferenced here, and each recursive call builds
// the whole subtree before binary puts it in place.
DisplayNode display_tree(const NumExpr& expr) {
  return std::visit(
      Overloaded{
          [](const NumExpr::Literal& literal) { return leaf(literal.value.to_string()); },
          [](const NumExpr::Identifier& id) { return identifier_node(id.identifier); },
          [](const NumExpr::Add& n) { return binary("{} + {}", display_tree(*n.left), display_tree(*n.right)); },
          [](const NumExpr::Sub& n) { return binary("{} - {}", display_tree(*n.left), display_tree(*n.right)); },
          [](const NumExpr::Mul& n) { return binary("{} * {}", display_tree(*n.left), display_tree(*n.right)); },
          [](const NumExpr::Div& n) { return binary("{} / {}", display_tree(*n.left), display_tree(*n.right)); },
          [](const NumExpr::Pow& n) {
            // The base fills the first placeholder and the exponent the second.
            return binary("{} ^ {}", display_tree(*n.base), display_tree(*n.exponent));
          },
          [](const NumExpr::Call& call) {
            // The label has a single "{}" inside the parentheses however many arguments the call
            // has; args keeps every argument in source order, and a call with no arguments gets no
            // children.
            DisplayNode node{call.name + "({})", {}};
            node.args.reserve(call.args.size());
            for (const NumExpr& arg : call.args) node.args.push_back(display_tree(arg));
            return node;
          },
          [](const NumExpr::Aggregation& aggregation) {
            // The label starts with the function name, e.g. "sum" gives "sum of {} between {}",
            // with the series as the first child and the window node, itself labelled "between {}
            // and {}", as the second.
            return binary(aggregation.function + " of {} between {}", series_node(*aggregation.series),
                          display_tree(aggregation.window));
          },
      },
      expr.value);
}

// Comparisons hold their numeric operands directly, while and, or and not hold boolean operands
// through pointers, which is why only those are dereferenced.
DisplayNode display_tree(const BoolExpr& expr) {
  return std::visit(
      Overloaded{
          [](const BoolExpr::Eq& n) { return binary("{} == {}", display_tree(n.left), display_tree(n.right)); },
          [](const BoolExpr::Ne& n) { return binary("{} != {}", display_tree(n.left), display_tree(n.right)); },
          [](const BoolExpr::Lt& n) { return binary("{} < {}", display_tree(n.left), display_tree(n.right)); },
          [](const BoolExpr::Le& n) { return binary("{} <= {}", display_tree(n.left), display_tree(n.right)); },
          [](const BoolExpr::Gt& n) { return binary("{} > {}", display_tree(n.left), display_tree(n.right)); },
          [](const BoolExpr::Ge& n) { return binary("{} >= {}", display_tree(n.left), display_tree(n.right)); },
          [](const BoolExpr::And& n) {
            return binary("{} and {}", display_tree(*n.left), display_tree(*n.right));
          },
          [](const BoolExpr::Or& n) { return binary("{} or {}", display_tree(*n.left), display_tree(*n.right)); },
          [](const BoolExpr::Not& n) {
            // "not" has a single placeholder, so its node has exactly one child.
            DisplayNode node{"not {}", {}};
            node.args.push_back(display_tree(*n.operand));
            return node;
          },
          [](const BoolExpr::Literal& literal) { return leaf(literal.value ? "true" : "false"); },
      },
      expr.value);
}

// The current time shows as "t"; a delayed time is "t-{}" with the duration label as its only
// child, e.g. a seven-day delay gives "t-{}" with child "days(7)"; an exact time is a leaf holding
// its number's text.
DisplayNode display_tree(const BoundExpr& bound) {
  return std::visit(
      Overloaded{
          [](const BoundExpr::LastUpdate&) { return leaf("last_update"); },
          [](const BoundExpr::CurrentTime&) { return leaf("t"); },
          [](const BoundExpr::DelayedCurrentTime& delayed) {
            DisplayNode node{"t-{}", {}};
            node.args.push_back(leaf(duration_label(delayed.duration)));
            return node;
          },
          [](const BoundExpr::ExactTime& exact) { return leaf(exact.time.to_string()); },
      },
      bound.value);
}

// The begin bound fills the first placeholder and the end bound the second.
DisplayNode display_tree(const Window& window) {
  return binary("between {} and {}", display_tree(window.begin), display_tree(window.end));
}

}  // namespace vorelm
