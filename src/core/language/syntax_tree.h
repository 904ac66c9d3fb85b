// The syntax tree: the one in-memory form of expressions, conditions and custom functions.
//
// Each tagged union is a struct holding a std::variant whose alternative order is fixed:
// the stored forms write each alternative's kName and the signature its index, both
// derived from the variant (support/tagged_union.h), and syntax_tree.cc pins the order.
// Every node owns its children exclusively; copying a node copies the whole subtree. The
// parser builds trees with `Identifier::Unchecked` only; resolution replaces identifiers
// in place. language/tree_children.h names each node's children once, for the walkers.
//
// Trees built by the parser are at most kMaxTreeDepth levels deep (see parser.h), so the
// recursive algorithms over them (checking, evaluation, pickling, destruction) stay
// within bounded stack use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fields/simulation_field.h"
#include "language/builtin_ref.h"
#include "number/number.h"
#include "support/tagged_union.h"
#include "types/hash_sink.h"

namespace vorelm {

// An owned child node with value semantics: copying deep-copies the pointee. A moved-from
// Box may only be destroyed or assigned to.
template <class T>
class Box {
 public:
  // From anything a T can be made of, so a child can be written as its alternative:
  // NumExpr::Add{NumExpr::Literal{...}, ...}.
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Box> && std::is_constructible_v<T, U &&>)
  Box(U&& value) : ptr_(std::make_unique<T>(std::forward<U>(value))) {}
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    // Copy first: `other` may live inside the subtree being replaced.
    auto copy = std::make_unique<T>(*other.ptr_);
    ptr_ = std::move(copy);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }
  T& get() { return *ptr_; }
  const T& get() const { return *ptr_; }

  friend bool operator==(const Box& a, const Box& b) { return *a.ptr_ == *b.ptr_; }

 private:
  std::unique_ptr<T> ptr_;
};

// Where a node was written: the byte offset of its operator or name in the text it was
// parsed from (an expression's, or a custom function's). Help for the user only: it
// takes no part in equality, and stored forms and the signature leave it out, so a tree
// read back from a stored form has none.
struct SourceOffset {
  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
  std::size_t offset = kUnknown;

  bool known() const { return offset != kUnknown; }
  friend bool operator==(const SourceOffset&, const SourceOffset&) { return true; }
};

// The text a custom function was parsed from, under the same terms as SourceOffset.
struct WrittenText {
  std::string text;
  friend bool operator==(const WrittenText&, const WrittenText&) { return true; }
};

// How a metric option was written.
struct OptionName {
  struct Positional {
    static constexpr std::string_view kName = "Positional";
    bool operator==(const Positional&) const = default;
  };
  struct Named {
    static constexpr std::string_view kName = "Named";
    std::string name;
    bool operator==(const Named&) const = default;
  };
  using Variant = std::variant<Positional, Named>;

  OptionName(Positional alt) : value(alt) {}
  OptionName(Named alt) : value(std::move(alt)) {}

  // The name of a Named option, null for a Positional one.
  const std::string* name() const;

  bool operator==(const OptionName&) const = default;
  Variant value;
};

struct OptionValue {
  struct String {
    static constexpr std::string_view kName = "String";
    std::string value;
    bool operator==(const String&) const = default;
  };
  using Variant = std::variant<String>;

  OptionValue(String alt) : value(std::move(alt)) {}

  const std::string& text() const { return std::get<String>(value).value; }

  bool operator==(const OptionValue&) const = default;
  Variant value;
};

using MetricOption = std::pair<OptionName, OptionValue>;

// An identifier as written: `name` is the components joined by "." exactly as written
// (no "@", no options) or the plain word; `position` is the byte offset of its first
// character in the source text.
struct RawIdentifier {
  std::string name;
  std::vector<MetricOption> options;
  std::size_t position = 0;

  bool operator==(const RawIdentifier&) const = default;
};

// The tree's reference to a value (distinct from the validated types::Identifier).
struct Identifier {
  struct Unchecked {
    static constexpr std::string_view kName = "Unchecked";
    RawIdentifier raw;
    bool operator==(const Unchecked&) const = default;
  };
  struct Field {
    static constexpr std::string_view kName = "Field";
    SimulationField field;
    bool operator==(const Field&) const = default;
  };
  struct Local {
    static constexpr std::string_view kName = "Local";
    std::string name;
    bool operator==(const Local&) const = default;
  };
  using Variant = std::variant<Unchecked, Field, Local>;

  Identifier(Unchecked alt) : value(std::move(alt)) {}
  Identifier(Field alt) : value(std::move(alt)) {}
  Identifier(Local alt) : value(std::move(alt)) {}

  bool operator==(const Identifier&) const = default;
  Variant value;
};

struct Duration {
  struct Weeks {
    static constexpr std::string_view kName = "Weeks";
    std::int64_t count;
    bool operator==(const Weeks&) const = default;
  };
  struct Days {
    static constexpr std::string_view kName = "Days";
    std::int64_t count;
    bool operator==(const Days&) const = default;
  };
  struct Hours {
    static constexpr std::string_view kName = "Hours";
    std::int64_t count;
    bool operator==(const Hours&) const = default;
  };
  struct Minutes {
    static constexpr std::string_view kName = "Minutes";
    std::int64_t count;
    bool operator==(const Minutes&) const = default;
  };
  using Variant = std::variant<Weeks, Days, Hours, Minutes>;

  Duration(Weeks alt) : value(alt) {}
  Duration(Days alt) : value(alt) {}
  Duration(Hours alt) : value(alt) {}
  Duration(Minutes alt) : value(alt) {}

  // The count, whatever the unit.
  std::int64_t count() const;

  bool operator==(const Duration&) const = default;
  // Alternative index, then the count.
  void hash_into(types::HashSink& sink) const;
  Variant value;
};

struct BoundExpr {
  struct LastUpdate {
    static constexpr std::string_view kName = "LastUpdate";
    bool operator==(const LastUpdate&) const = default;
  };
  struct CurrentTime {
    static constexpr std::string_view kName = "CurrentTime";
    bool operator==(const CurrentTime&) const = default;
  };
  struct DelayedCurrentTime {
    static constexpr std::string_view kName = "DelayedCurrentTime";
    Duration duration;
    bool operator==(const DelayedCurrentTime&) const = default;
  };
  struct ExactTime {
    static constexpr std::string_view kName = "ExactTime";
    Number time;
    bool operator==(const ExactTime&) const = default;
  };
  using Variant = std::variant<LastUpdate, CurrentTime, DelayedCurrentTime, ExactTime>;

  BoundExpr(LastUpdate alt) : value(alt) {}
  BoundExpr(CurrentTime alt) : value(alt) {}
  BoundExpr(DelayedCurrentTime alt) : value(std::move(alt)) {}
  BoundExpr(ExactTime alt) : value(std::move(alt)) {}

  bool operator==(const BoundExpr&) const = default;
  // Alternative index, then the payload; consistent with ==.
  void hash_into(types::HashSink& sink) const;
  Variant value;
};

struct Window {
  BoundExpr begin;
  BoundExpr end;

  bool operator==(const Window&) const = default;
  void hash_into(types::HashSink& sink) const;
};

struct VecExpr {
  struct Identifier {
    static constexpr std::string_view kName = "Identifier";
    ::vorelm::Identifier identifier;
    bool operator==(const Identifier&) const = default;
  };
  struct Call1 {
    static constexpr std::string_view kName = "Call1";
    std::string name;
    ::vorelm::Identifier argument;
    BuiltinRef builtin;  // the mapping
    bool operator==(const Call1&) const = default;
  };
  using Variant = std::variant<Identifier, Call1>;

  VecExpr(Identifier alt) : value(std::move(alt)) {}
  VecExpr(Call1 alt) : value(std::move(alt)) {}

  // The identifier whose series is read, whatever the alternative.
  const ::vorelm::Identifier& series_identifier() const;
  ::vorelm::Identifier& series_identifier();

  bool operator==(const VecExpr&) const = default;
  Variant value;
};

struct NumExpr {
  struct Literal {
    static constexpr std::string_view kName = "Literal";
    Number value;
    bool operator==(const Literal&) const = default;
  };
  struct Identifier {
    static constexpr std::string_view kName = "Identifier";
    ::vorelm::Identifier identifier;
    bool operator==(const Identifier&) const = default;
  };
  struct Add {
    static constexpr std::string_view kName = "Add";
    Box<NumExpr> left, right;
    SourceOffset at;
    bool operator==(const Add&) const = default;
  };
  struct Sub {
    static constexpr std::string_view kName = "Sub";
    Box<NumExpr> left, right;
    SourceOffset at;
    bool operator==(const Sub&) const = default;
  };
  struct Mul {
    static constexpr std::string_view kName = "Mul";
    Box<NumExpr> left, right;
    SourceOffset at;
    bool operator==(const Mul&) const = default;
  };
  struct Div {
    static constexpr std::string_view kName = "Div";
    Box<NumExpr> left, right;
    SourceOffset at;
    bool operator==(const Div&) const = default;
  };
  struct Pow {
    static constexpr std::string_view kName = "Pow";
    Box<NumExpr> base, exponent;
    SourceOffset at;
    bool operator==(const Pow&) const = default;
  };
  struct Call {
    static constexpr std::string_view kName = "Call";
    std::string name;
    std::vector<NumExpr> args;
    SourceOffset at;
    BuiltinRef builtin;
    bool operator==(const Call&) const = default;
  };
  struct Aggregation {
    static constexpr std::string_view kName = "Aggregation";
    std::string function;
    Box<VecExpr> series;
    Window window;
    SourceOffset at;
    BuiltinRef builtin;  // the series function
    bool operator==(const Aggregation&) const = default;
  };
  using Variant = std::variant<Literal, Identifier, Add, Sub, Mul, Div, Pow, Call, Aggregation>;

  NumExpr(Literal alt) : value(std::move(alt)) {}
  NumExpr(Identifier alt) : value(std::move(alt)) {}
  NumExpr(Add alt) : value(std::move(alt)) {}
  NumExpr(Sub alt) : value(std::move(alt)) {}
  NumExpr(Mul alt) : value(std::move(alt)) {}
  NumExpr(Div alt) : value(std::move(alt)) {}
  NumExpr(Pow alt) : value(std::move(alt)) {}
  NumExpr(Call alt) : value(std::move(alt)) {}
  NumExpr(Aggregation alt) : value(std::move(alt)) {}

  bool operator==(const NumExpr&) const = default;
  Variant value;
};

struct BoolExpr {
  struct Eq {
    static constexpr std::string_view kName = "Eq";
    NumExpr left, right;
    bool operator==(const Eq&) const = default;
  };
  struct Ne {
    static constexpr std::string_view kName = "Ne";
    NumExpr left, right;
    bool operator==(const Ne&) const = default;
  };
  struct Lt {
    static constexpr std::string_view kName = "Lt";
    NumExpr left, right;
    bool operator==(const Lt&) const = default;
  };
  struct Le {
    static constexpr std::string_view kName = "Le";
    NumExpr left, right;
    bool operator==(const Le&) const = default;
  };
  struct Gt {
    static constexpr std::string_view kName = "Gt";
    NumExpr left, right;
    bool operator==(const Gt&) const = default;
  };
  struct Ge {
    static constexpr std::string_view kName = "Ge";
    NumExpr left, right;
    bool operator==(const Ge&) const = default;
  };
  struct And {
    static constexpr std::string_view kName = "And";
    Box<BoolExpr> left, right;
    bool operator==(const And&) const = default;
  };
  struct Or {
    static constexpr std::string_view kName = "Or";
    Box<BoolExpr> left, right;
    bool operator==(const Or&) const = default;
  };
  struct Not {
    static constexpr std::string_view kName = "Not";
    Box<BoolExpr> operand;
    bool operator==(const Not&) const = default;
  };
  struct Literal {
    static constexpr std::string_view kName = "Literal";
    bool value;
    bool operator==(const Literal&) const = default;
  };
  using Variant = std::variant<Eq, Ne, Lt, Le, Gt, Ge, And, Or, Not, Literal>;

  BoolExpr(Eq alt) : value(std::move(alt)) {}
  BoolExpr(Ne alt) : value(std::move(alt)) {}
  BoolExpr(Lt alt) : value(std::move(alt)) {}
  BoolExpr(Le alt) : value(std::move(alt)) {}
  BoolExpr(Gt alt) : value(std::move(alt)) {}
  BoolExpr(Ge alt) : value(std::move(alt)) {}
  BoolExpr(And alt) : value(std::move(alt)) {}
  BoolExpr(Or alt) : value(std::move(alt)) {}
  BoolExpr(Not alt) : value(std::move(alt)) {}
  BoolExpr(Literal alt) : value(alt) {}

  bool operator==(const BoolExpr&) const = default;
  Variant value;
};

struct Statement {
  struct Assign {
    static constexpr std::string_view kName = "Assign";
    std::string name;
    NumExpr value;
    bool operator==(const Assign&) const = default;
  };
  struct IfElse {
    static constexpr std::string_view kName = "IfElse";
    BoolExpr condition;
    std::vector<Statement> then_branch;
    std::vector<Statement> else_branch;
    bool operator==(const IfElse&) const = default;
  };
  struct Return {
    static constexpr std::string_view kName = "Return";
    NumExpr value;
    bool operator==(const Return&) const = default;
  };
  using Variant = std::variant<Assign, IfElse, Return>;

  Statement(Assign alt) : value(std::move(alt)) {}
  Statement(IfElse alt) : value(std::move(alt)) {}
  Statement(Return alt) : value(std::move(alt)) {}

  bool operator==(const Statement&) const = default;
  Variant value;
};

struct CustomFunction {
  std::string name;
  std::vector<std::string> args;
  std::vector<Statement> statements;
  WrittenText source;

  bool operator==(const CustomFunction&) const = default;
};

}  // namespace vorelm

template <>
struct std::hash<vorelm::Duration> {
  std::size_t operator()(const vorelm::Duration& value) const noexcept {
    return vorelm::types::in_process_hash(value);
  }
};

template <>
struct std::hash<vorelm::BoundExpr> {
  std::size_t operator()(const vorelm::BoundExpr& value) const noexcept {
    return vorelm::types::in_process_hash(value);
  }
};

template <>
struct std::hash<vorelm::Window> {
  std::size_t operator()(const vorelm::Window& value) const noexcept {
    return vorelm::types::in_process_hash(value);
  }
};
