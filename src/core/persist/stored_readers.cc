/*
 * Rebuilds syntax trees, custom functions, parameters and compiled expressions and conditions from
 * a ValueCursor that stands at a stored value. Each reader matches one stored shape through the
 * shape helpers (read_union, read_variant, read_record, read_tuple, read_array, read_map). These
 * call back with an alternative index, a record slot or an item position; the reader fills locals
 * from the callbacks and builds its value once the helper returns. read_num_expr and
 * read_bool_expr recurse through one another and through statements, and each checks the stack
 * before reading. Parameters are read whole before their custom functions are checked against the
 * registry stored with them.
 */
#include "persist/stored_readers.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/doc_error.h"
#include "eval/evaluator.h"
#include "eval/scalar_functions.h"
#include "params/simulator_registry.h"
#include "persist/field_kinds.h"
#include "persist/rfc3339.h"
#include "persist/shape_reader.h"
#include "support/host_hooks.h"
#include "support/stack_limit.h"
#include "support/tagged_union.h"

namespace vorelm::persist {

namespace {

// The alternatives' names and indices come from the tree's own types, so a reader can
// neither restate them nor branch on a bare position.
constexpr const auto& kNumNames = kAlternativeNames<NumExpr>;
constexpr const auto& kVecNames = kAlternativeNames<VecExpr>;
constexpr const auto& kBoolNames = kAlternativeNames<BoolExpr>;
constexpr const auto& kIdentifierNames = kAlternativeNames<Identifier>;
constexpr const auto& kBoundNames = kAlternativeNames<BoundExpr>;
constexpr const auto& kDurationNames = kAlternativeNames<Duration>;
constexpr const auto& kStatementNames = kAlternativeNames<Statement>;
constexpr const auto& kSimulationFieldNames = kAlternativeNames<SimulationField>;

// Alternative indices usable as case labels, so each switch below compares against the position
// the tree type itself gives that alternative.
template <class Alternative>
constexpr std::size_t kNum = kAlternativeIndex<NumExpr, Alternative>;
template <class Alternative>
constexpr std::size_t kBool = kAlternativeIndex<BoolExpr, Alternative>;

// read_validated hands the stored text to SimulatorRegistry::key_from_name, so a protocol key is
// read in whatever form that function takes from a name.
Result<types::IdentifierOrAddr> read_protocol_key(ValueCursor& in) {
  return read_validated<types::IdentifierOrAddr>(
      in, [](std::string text) { return SimulatorRegistry::key_from_name(text); });
}

// An agent goes through types::Identifier::create, the same check any identifier made from text
// passes.
Result<types::Identifier> read_agent(ValueCursor& in) {
  return read_validated<types::Identifier>(
      in, [](std::string text) { return types::Identifier::create(std::move(text)); });
}

Result<SimulationField> read_simulation_field(ValueCursor& in) {
  static constexpr std::array<std::string_view, 3> kFields = {"field", "protocol", "agent"};
  return read_union<SimulationField>(
      in, "SimulationField", kSimulationFieldNames,
      [&](std::size_t index, const VariantPayload& payload) -> Result<SimulationField> {
        const std::string_view name = kSimulationFieldNames[index];
        VORELM_TRY(expect_payload(in, payload, name));
        // Index 0 gives count 1, so a BaseField record has only "field"; index 2 gives 3 and reads
        // all three names.
        const std::size_t count = index + 1;
        std::optional<DynField> field;
        std::optional<types::IdentifierOrAddr> protocol;
        std::optional<types::Identifier> agent;
        // Every slot callback reads one value from the cursor, so the record helper only decides
        // which of the three optionals the value fills.
        VORELM_TRY(read_record(in, RecordShape{name, std::span(kFields).first(count), count},
                               [&](std::size_t slot) -> Result<void> {
                                 if (slot == 0) {
                                   field = VORELM_TRY(read_dyn_field(in));
                                 } else if (slot == 1) {
                                   protocol = VORELM_TRY(read_protocol_key(in));
                                 } else {
                                   agent = VORELM_TRY(read_agent(in));
                                 }
                                 return {};
                               }));
        if (index == kAlternativeIndex<SimulationField, BaseField>) return SimulationField(BaseField{std::move(*field)});
        if (index == kAlternativeIndex<SimulationField, ProtocolField>) {
          return SimulationField(ProtocolField{std::move(*field), std::move(*protocol)});
        }
        return SimulationField(AgentProtocolField{std::move(*field), std::move(*protocol), std::move(*agent)});
      });
}

// Trees are stored as checking left them: every identifier resolved to a field or a
// local variable. Anything else was never written by the library, and the walkers over
// checked trees rely on it.
std::string unresolved_identifier_message() {
  return "a stored tree holds an unresolved identifier; stored trees hold resolved fields and local variables only";
}

std::string local_series_message() {
  return "an aggregation in a stored tree reads a local variable; an aggregated series must be a resolved "
         "simulator field";
}

// `series_only`: the identifier of an aggregated series, which must be a field.
Result<Identifier> read_identifier_node(ValueCursor& in, bool series_only) {
  // Marked before reading, so that the series_only check can point its error at the whole
  // identifier.
  const CursorMark start = in.mark();
  Result<Identifier> identifier = read_union<Identifier>(
      in, "Identifier", kIdentifierNames, [&](std::size_t index, const VariantPayload& payload) -> Result<Identifier> {
        VORELM_TRY(expect_payload(in, payload, kIdentifierNames[index]));
        switch (index) {
          case kAlternativeIndex<Identifier, Identifier::Unchecked>:
            // The error is placed at the payload, the part that holds the unresolved name.
            return Unexpected(doc_error(in, *payload.at, unresolved_identifier_message()));
          case kAlternativeIndex<Identifier, Identifier::Field>: {
            Result<SimulationField> field = read_simulation_field(in);
            if (!field) return Unexpected(std::move(field).error());
            return Identifier(Identifier::Field{std::move(*field)});
          }
          default: return Identifier(Identifier::Local{VORELM_TRY(read_text(in))});
        }
      });
  // Only a successful read is checked; an earlier error is passed through unchanged.
  if (identifier && series_only && !std::holds_alternative<Identifier::Field>(identifier->value)) {
    // Rewinds to the identifier and re-reads only its head, so the error covers the whole stored
    // identifier rather than where reading stopped. If that re-read fails, its own error is
    // returned instead.
    in.seek(start);
    ValueHead whole;
    const Result<void> reread = in.next(whole);
    identifier = Unexpected(reread ? doc_error(in, whole, local_series_message()) : reread.error());
  }
  return identifier;
}

// Every unit carries one signed 64-bit count; any alternative other than weeks, days and hours is
// taken as minutes.
Result<Duration> read_duration(ValueCursor& in) {
  std::optional<Duration> result;
  VORELM_TRY(read_variant(in, "Duration", kDurationNames,
                          [&](std::size_t index, const VariantPayload& payload) -> Result<void> {
                            VORELM_TRY(expect_payload(in, payload, kDurationNames[index]));
                            const std::int64_t count = VORELM_TRY(read_i64(in));
                            switch (index) {
                              case kAlternativeIndex<Duration, Duration::Weeks>: result = Duration(Duration::Weeks{count}); break;
                              case kAlternativeIndex<Duration, Duration::Days>: result = Duration(Duration::Days{count}); break;
                              case kAlternativeIndex<Duration, Duration::Hours>: result = Duration(Duration::Hours{count}); break;
                              default: result = Duration(Duration::Minutes{count});
                            }
                            return {};
                          }));
  // result is set by the callback on every path that returns success, so it is filled here.
  return *result;
}

// LastUpdate and CurrentTime must come without a payload, DelayedCurrentTime holds a Duration, and
// every other alternative is an ExactTime read as a number.
Result<BoundExpr> read_bound(ValueCursor& in) {
  std::optional<BoundExpr> result;
  VORELM_TRY(read_variant(in, "BoundExpr", kBoundNames, [&](std::size_t index, const VariantPayload& payload) -> Result<void> {
    const std::string_view name = kBoundNames[index];
    switch (index) {
      case kAlternativeIndex<BoundExpr, BoundExpr::LastUpdate>:
        VORELM_TRY(expect_no_payload(in, payload, name));
        result = BoundExpr(BoundExpr::LastUpdate{});
        return {};
      case kAlternativeIndex<BoundExpr, BoundExpr::CurrentTime>:
        VORELM_TRY(expect_no_payload(in, payload, name));
        result = BoundExpr(BoundExpr::CurrentTime{});
        return {};
      case kAlternativeIndex<BoundExpr, BoundExpr::DelayedCurrentTime>:
        VORELM_TRY(expect_payload(in, payload, name));
        result = BoundExpr(BoundExpr::DelayedCurrentTime{VORELM_TRY(read_duration(in))});
        return {};
      default:
        VORELM_TRY(expect_payload(in, payload, name));
        result = BoundExpr(BoundExpr::ExactTime{VORELM_TRY(read_number(in))});
        return {};
    }
  }));
  return std::move(*result);
}

// Slot 0 fills begin and any other slot fills end.
Result<Window> read_window(ValueCursor& in) {
  static constexpr std::array<std::string_view, 2> kFields = {"begin", "end"};
  std::optional<BoundExpr> begin;
  std::optional<BoundExpr> end;
  VORELM_TRY(read_record(in, RecordShape{"Window", kFields, 2}, [&](std::size_t slot) -> Result<void> {
    (slot == 0 ? begin : end) = VORELM_TRY(read_bound(in));
    return {};
  }));
  return Window{std::move(*begin), std::move(*end)};
}

// A bare identifier and the argument of a one-argument call are both read with series_only set. An
// aggregated series that names a local variable is therefore refused here, with
// local_series_message.
Result<VecExpr> read_vec_expr(ValueCursor& in) {
  std::optional<VecExpr> result;
  VORELM_TRY(read_variant(in, "VecExpr", kVecNames, [&](std::size_t index, const VariantPayload& payload) -> Result<void> {
    VORELM_TRY(expect_payload(in, payload, kVecNames[index]));
    if (index == kAlternativeIndex<VecExpr, VecExpr::Identifier>) {
      result = VecExpr(VecExpr::Identifier{VORELM_TRY(read_identifier_node(in, true))});
      return {};
    }
    std::string name;
    std::optional<Identifier> argument;
    // Any alternative other than Identifier is read as a two-item tuple: the function name, then
    // its identifier argument.
    VORELM_TRY(read_tuple(in, 2, kVecNames[index], [&](std::size_t item) -> Result<void> {
      if (item == 0) {
        name = VORELM_TRY(read_text(in));
      } else {
        argument = VORELM_TRY(read_identifier_node(in, true));
      }
      return {};
    }));
    result = VecExpr(VecExpr::Call1{std::move(name), std::move(*argument), {}});
    return {};
  }));
  return std::move(*result);
}

// The two operands of a binary node, each held as its node holds it (in a box, or
// in place), so that nothing is moved to the heap twice.
template <class Held>
struct Operands {
  std::optional<Held> left;
  std::optional<Held> right;
};

// The same reader reads both items; an error from either is returned before any node is built.
// emplace constructs Held straight from the read node, whether Held is the node or a box of it.
template <class Held, class Node>
Result<Operands<Held>> read_operands(ValueCursor& in, std::string_view what, Result<Node> (*reader)(ValueCursor&)) {
  Operands<Held> operands;
  VORELM_TRY(read_tuple(in, 2, what, [&](std::size_t item) -> Result<void> {
    Result<Node> operand = reader(in);
    if (!operand) return Unexpected(std::move(operand).error());
    (item == 0 ? operands.left : operands.right).emplace(std::move(*operand));
    return {};
  }));
  return operands;
}

// Declared ahead because an IfElse branch is itself a list of statements, so read_statement and
// read_statements call each other.
Result<std::vector<Statement>> read_statements(ValueCursor& in);

// Statements do no stack check of their own. An IfElse reads its condition through read_bool_expr
// first, and that check is made before either branch is read.
Result<Statement> read_statement(ValueCursor& in) {
  std::optional<Statement> result;
  VORELM_TRY(read_variant(in, "Statement", kStatementNames, [&](std::size_t index, const VariantPayload& payload) -> Result<void> {
    const std::string_view name = kStatementNames[index];
    VORELM_TRY(expect_payload(in, payload, name));
    switch (index) {
      case kAlternativeIndex<Statement, Statement::Assign>: {
        std::string variable;
        std::optional<NumExpr> value;
        // An Assign is a two-item tuple: the variable name as text, then the NumExpr it receives.
        VORELM_TRY(read_tuple(in, 2, name, [&](std::size_t item) -> Result<void> {
          if (item == 0) {
            variable = VORELM_TRY(read_text(in));
          } else {
            value = VORELM_TRY(read_num_expr(in));
          }
          return {};
        }));
        result = Statement(Statement::Assign{std::move(variable), std::move(*value)});
        return {};
      }
      case kAlternativeIndex<Statement, Statement::IfElse>: {
        std::optional<BoolExpr> condition;
        std::vector<Statement> then_branch;
        std::vector<Statement> else_branch;
        // An IfElse is a three-item tuple. Item 0 is the condition, item 1 the then branch and
        // item 2 the else branch, each branch a statement array.
        VORELM_TRY(read_tuple(in, 3, name, [&](std::size_t item) -> Result<void> {
          if (item == 0) {
            condition = VORELM_TRY(read_bool_expr(in));
          } else {
            (item == 1 ? then_branch : else_branch) = VORELM_TRY(read_statements(in));
          }
          return {};
        }));
        result = Statement(Statement::IfElse{std::move(*condition), std::move(then_branch), std::move(else_branch)});
        return {};
      }
      // Every alternative other than Assign and IfElse is read as a Return of one NumExpr.
      default: result = Statement(Statement::Return{VORELM_TRY(read_num_expr(in))}); return {};
    }
  }));
  return std::move(*result);
}

// An empty stored array gives an empty vector, so a branch or function body may hold no
// statements.
Result<std::vector<Statement>> read_statements(ValueCursor& in) {
  std::vector<Statement> statements;
  VORELM_TRY(read_array(in, "statements", [&](std::size_t) -> Result<void> {
    statements.push_back(VORELM_TRY(read_statement(in)));
    return {};
  }));
  return statements;
}

// The tree's type comes from Compiled::tree, so the reader passed in must yield exactly that tree
// type: NumExpr for expressions, BoolExpr for conditions.
template <class Compiled>
Result<Compiled> read_compiled(ValueCursor& in, std::string_view record,
                               Result<decltype(Compiled::tree)> (*reader)(ValueCursor&)) {
  static constexpr std::array<std::string_view, 3> kFields = {"tree", "parameter_signature", "field_fingerprint"};
  std::optional<decltype(Compiled::tree)> tree;
  std::uint64_t signature = 0;
  std::optional<FieldFingerprint> fingerprint;
  // The shape names three fields but carries the count 2. The fingerprint is left empty when its
  // slot holds null or when the slot is never visited.
  VORELM_TRY(read_record(in, RecordShape{record, kFields, 2}, [&](std::size_t slot) -> Result<void> {
    switch (slot) {
      case 0: tree = VORELM_TRY(reader(in)); return {};
      case 1: signature = VORELM_TRY(read_u64(in)); return {};
      default: {
        // A null fingerprint is consumed by skip_null and stores none; any other value must be a
        // u64.
        if (VORELM_TRY(skip_null(in))) {
          fingerprint.reset();
          return {};
        }
        fingerprint = FieldFingerprint{VORELM_TRY(read_u64(in))};
        return {};
      }
    }
  }));
  // The stored u64 is wrapped unchanged; a signature of 5 becomes Signature{5}.
  return Compiled{std::move(*tree), Signature{signature}, fingerprint};
}

// Polls for an interruption before each agent, so a long agent list can be stopped part way. A
// refusal from add_agent is reported at the cursor's current position.
Result<void> read_agents(ValueCursor& in, SimulatorRegistry& registry, InterruptionPoll& interruption) {
  return read_array(in, "agents", [&](std::size_t) -> Result<void> {
    VORELM_TRY(interruption.step());
    types::Identifier agent = VORELM_TRY(read_agent(in));
    auto added = registry.add_agent(std::move(agent));
    if (!added) return Unexpected(error_here(in, added.error().message()));
    return {};
  });
}

// A map from protocol name to a record of two field parsers, agent then protocol. A key that
// key_from_name rejects fails at the key itself.
Result<void> read_protocol_entries(ValueCursor& in, SimulatorRegistry& registry, InterruptionPoll& interruption) {
  static constexpr std::array<std::string_view, 2> kEntryFields = {"agent", "protocol"};
  return read_map(in, "protocol entries", [&](const ValueHead& key_head) -> Result<void> {
    VORELM_TRY(interruption.step());
    const std::string_view key_text_view = VORELM_TRY(key_text(in, key_head));
    auto key = SimulatorRegistry::key_from_name(key_text_view);
    if (!key) return Unexpected(doc_error(in, key_head, key.error().text()));
    // Kept before the value is read, so a refusal from add_protocol points at the end of the key
    // rather than at the end of the entry.
    const SourcePosition key_end = key_head.end;
    std::unique_ptr<FieldParser> agent;
    std::unique_ptr<FieldParser> protocol;
    VORELM_TRY(read_record(in, RecordShape{"ProtocolRegistryEntry", kEntryFields, 2}, [&](std::size_t slot) -> Result<void> {
      (slot == 0 ? agent : protocol) = VORELM_TRY(read_field_parser(in));
      return {};
    }));
    auto added = registry.add_protocol(std::move(*key), ProtocolRegistryEntry(std::move(agent), std::move(protocol)));
    if (!added) {
      DocOrigin origin;
      origin.format = in.format();
      origin.end = key_end;
      return Unexpected(Error(added.error().message() + position_suffix(origin)));
    }
    return {};
  });
}

// The registry can only be built from its base parser, so any agents or parsers slot met before
// base_parser is marked and skipped. These are read once the whole record is done. For the order
// parsers, base_parser, agents: parsers are deferred, agents are read in place, and parsers are
// then read from their mark.
Result<SimulatorRegistry> read_registry(ValueCursor& in) {
  static constexpr std::array<std::string_view, 3> kFields = {"base_parser", "agents", "parsers"};
  std::optional<SimulatorRegistry> registry;
  // The registry is made from its base parser: a form that lists it after the agents or
  // the entries has those read once it is there.
  std::array<std::optional<CursorMark>, 3> deferred;
  InterruptionPoll interruption;  // a registry of many agents or protocols stops at Ctrl-C
  // Slot 1 is the agent list; every other slot that reaches here is the protocol entries.
  auto read_part = [&](std::size_t slot) -> Result<void> {
    if (slot == 1) return read_agents(in, *registry, interruption);
    return read_protocol_entries(in, *registry, interruption);
  };
  VORELM_TRY(read_record(in, RecordShape{"SimulatorRegistry", kFields, 3}, [&](std::size_t slot) -> Result<void> {
    if (slot == 0) {
      registry.emplace(VORELM_TRY(read_field_parser(in)));
      return {};
    }
    if (registry) return read_part(slot);
    // Slot 1 or 2 seen before the base parser: only its position is kept, and the value is skipped
    // for now.
    deferred[slot] = in.mark();
    return in.skip();
  }));
  if (deferred[1] || deferred[2]) {
    // Kept so that, after the deferred parts are read, the cursor is left just past the record, as
    // the caller expects.
    const CursorMark end = in.mark();
    // Deferred parts are read in slot order, so agents are always added before protocol entries,
    // whatever order they were stored in.
    for (std::size_t slot = 1; slot < deferred.size(); ++slot) {
      if (!deferred[slot]) continue;
      in.seek(*deferred[slot]);
      VORELM_TRY(read_part(slot));
    }
    in.seek(end);
  }
  // Holds a registry only if the record had a base_parser slot.
  return std::move(*registry);
}

}  // namespace

// The readers of the recursive unions keep each alternative in a function of its own,
// so that the frame repeated at every nesting level stays small: stored trees may nest
// a thousand levels deep.

namespace {

// A call is stored as its name and an array of argument expressions.
[[gnu::noinline]] Result<NumExpr> read_call(ValueCursor& in) {
  std::string function;
  std::vector<NumExpr> args;
  VORELM_TRY(read_tuple(in, 2, kNumNames[kNum<NumExpr::Call>], [&](std::size_t item) -> Result<void> {
    if (item == 0) {
      function = VORELM_TRY(read_text(in));
      return {};
    }
    return read_array(in, "arguments", [&](std::size_t) -> Result<void> {
      args.push_back(VORELM_TRY(read_num_expr(in)));
      return {};
    });
  }));
  NumExpr::Call call{std::move(function), std::move(args), {}, {}};
  // The builtin is found from both the name and the argument count. A call with two arguments is
  // looked up under its name and the count 2.
  call.builtin = resolve_scalar_function(call.name, call.args.size());
  return NumExpr(std::move(call));
}

// An aggregation is a three-item tuple: function name, series and window. resolve_builtins then
// fills what is derived from them, after all three are read.
[[gnu::noinline]] Result<NumExpr> read_aggregation(ValueCursor& in) {
  std::string function;
  std::optional<VecExpr> series;
  std::optional<Window> window;
  VORELM_TRY(read_tuple(in, 3, kNumNames[kNum<NumExpr::Aggregation>], [&](std::size_t item) -> Result<void> {
    switch (item) {
      case 0: function = VORELM_TRY(read_text(in)); return {};
      case 1: series = VORELM_TRY(read_vec_expr(in)); return {};
      default: window = VORELM_TRY(read_window(in)); return {};
    }
  }));
  NumExpr::Aggregation aggregation{std::move(function), std::move(*series), std::move(*window), {}, {}};
  resolve_builtins(aggregation);
  return NumExpr(std::move(aggregation));
}

// Used for every NumExpr alternative that is not a leaf, call or aggregation. Add, Sub, Mul and
// Div are matched, and any other index is built as Pow, both operands boxed.
[[gnu::noinline]] Result<NumExpr> read_arithmetic(ValueCursor& in, std::size_t index) {
  auto operands = read_operands<Box<NumExpr>>(in, kNumNames[index], read_num_expr);
  if (!operands) return Unexpected(std::move(operands).error());
  Box<NumExpr>& left = *operands->left;
  Box<NumExpr>& right = *operands->right;
  switch (index) {
    case kNum<NumExpr::Add>: return NumExpr(NumExpr::Add{std::move(left), std::move(right), {}});
    case kNum<NumExpr::Sub>: return NumExpr(NumExpr::Sub{std::move(left), std::move(right), {}});
    case kNum<NumExpr::Mul>: return NumExpr(NumExpr::Mul{std::move(left), std::move(right), {}});
    case kNum<NumExpr::Div>: return NumExpr(NumExpr::Div{std::move(left), std::move(right), {}});
    default: return NumExpr(NumExpr::Pow{std::move(left), std::move(right), {}});
  }
}

// An Identifier leaf is read with series_only off, so here a local variable is accepted as well as
// a field.
[[gnu::noinline]] Result<NumExpr> read_num_leaf(ValueCursor& in, std::size_t index) {
  if (index == kNum<NumExpr::Literal>) return NumExpr(NumExpr::Literal{VORELM_TRY(read_number(in))});
  Result<Identifier> identifier = read_identifier_node(in, false);
  if (!identifier) return Unexpected(std::move(identifier).error());
  return NumExpr(NumExpr::Identifier{std::move(*identifier)});
}

// Comparison operands are held in place, not boxed. Eq through Gt are matched, and any other index
// is built as Ge.
[[gnu::noinline]] Result<BoolExpr> read_comparison(ValueCursor& in, std::size_t index) {
  auto operands = read_operands<NumExpr>(in, kBoolNames[index], read_num_expr);
  if (!operands) return Unexpected(std::move(operands).error());
  NumExpr& left = *operands->left;
  NumExpr& right = *operands->right;
  switch (index) {
    case kBool<BoolExpr::Eq>: return BoolExpr(BoolExpr::Eq{std::move(left), std::move(right)});
    case kBool<BoolExpr::Ne>: return BoolExpr(BoolExpr::Ne{std::move(left), std::move(right)});
    case kBool<BoolExpr::Lt>: return BoolExpr(BoolExpr::Lt{std::move(left), std::move(right)});
    case kBool<BoolExpr::Le>: return BoolExpr(BoolExpr::Le{std::move(left), std::move(right)});
    case kBool<BoolExpr::Gt>: return BoolExpr(BoolExpr::Gt{std::move(left), std::move(right)});
    default: return BoolExpr(BoolExpr::Ge{std::move(left), std::move(right)});
  }
}

// Only And and Or reach here; every index other than And is built as Or.
[[gnu::noinline]] Result<BoolExpr> read_connective(ValueCursor& in, std::size_t index) {
  auto operands = read_operands<Box<BoolExpr>>(in, kBoolNames[index], read_bool_expr);
  if (!operands) return Unexpected(std::move(operands).error());
  Box<BoolExpr>& left = *operands->left;
  Box<BoolExpr>& right = *operands->right;
  if (index == kBool<BoolExpr::And>) return BoolExpr(BoolExpr::And{std::move(left), std::move(right)});
  return BoolExpr(BoolExpr::Or{std::move(left), std::move(right)});
}

[[gnu::noinline]] Result<BoolExpr> read_negation(ValueCursor& in) {
  Result<BoolExpr> operand = read_bool_expr(in);
  if (!operand) return Unexpected(std::move(operand).error());
  return BoolExpr(BoolExpr::Not{std::move(*operand)});
}

[[gnu::noinline]] Result<BoolExpr> read_truth(ValueCursor& in) {
  return BoolExpr(BoolExpr::Literal{VORELM_TRY(read_bool(in))});
}

// The error is placed at the cursor, that is, at the node where the stack check failed.
Error stored_tree_too_deep(ValueCursor& in) {
  return error_here(in, stack_exhausted_error("The stored tree").message());
}

}  // namespace

// The stack is checked before anything is read. Each nesting level of the tree passes through here
// or through read_bool_expr, so a tree too deep for the stack fails with an error.
Result<NumExpr> read_num_expr(ValueCursor& in) {
  if (stack_exhausted()) return Unexpected(stored_tree_too_deep(in));
  return read_union<NumExpr>(in, "NumExpr", kNumNames,
                             [&](std::size_t index, const VariantPayload& payload) -> Result<NumExpr> {
                               VORELM_TRY(expect_payload(in, payload, kNumNames[index]));
                               switch (index) {
                                 case kNum<NumExpr::Literal>:
                                 case kNum<NumExpr::Identifier>: return read_num_leaf(in, index);
                                 case kNum<NumExpr::Call>: return read_call(in);
                                 case kNum<NumExpr::Aggregation>: return read_aggregation(in);
                                 // Every alternative not listed above is taken as a binary
                                 // arithmetic node.
                                 default: return read_arithmetic(in, index);
                               }
                             });
}

// Same pattern as read_num_expr. Comparisons lead back into read_num_expr, which makes its own
// stack check.
Result<BoolExpr> read_bool_expr(ValueCursor& in) {
  if (stack_exhausted()) return Unexpected(stored_tree_too_deep(in));
  return read_union<BoolExpr>(in, "BoolExpr", kBoolNames,
                              [&](std::size_t index, const VariantPayload& payload) -> Result<BoolExpr> {
                                VORELM_TRY(expect_payload(in, payload, kBoolNames[index]));
                                switch (index) {
                                  case kBool<BoolExpr::Literal>: return read_truth(in);
                                  case kBool<BoolExpr::Not>: return read_negation(in);
                                  case kBool<BoolExpr::And>:
                                  case kBool<BoolExpr::Or>: return read_connective(in, index);
                                  // Every alternative other than literal, negation, And and Or is
                                  // taken as a comparison.
                                  default: return read_comparison(in, index);
                                }
                              });
}

// A record of name, argument names and body.
Result<CustomFunction> read_custom_function(ValueCursor& in) {
  static constexpr std::array<std::string_view, 3> kFields = {"name", "args", "statements"};
  CustomFunction function;
  VORELM_TRY(read_record(in, RecordShape{"CustomFunction", kFields, 3}, [&](std::size_t slot) -> Result<void> {
    switch (slot) {
      case 0: function.name = VORELM_TRY(read_text(in)); return {};
      case 1:
        // Cleared so that the slot's array alone makes up the argument list.
        function.args.clear();
        return read_array(in, "argument names", [&](std::size_t) -> Result<void> {
          function.args.push_back(VORELM_TRY(read_text(in)));
          return {};
        });
      default: function.statements = VORELM_TRY(read_statements(in)); return {};
    }
  }));
  return function;
}

// The value must be a string; any other kind fails with a type error naming the expected format. A
// string that parse_rfc3339 refuses fails at the cursor.
Result<UtcInstant> read_start_date(ValueCursor& in) {
  ValueHead head;
  VORELM_TRY(in.next(head));
  if (head.kind != DocKind::String) return Unexpected(wrong_type(in, head, "an RFC 3339 formatted date and time string"));
  auto instant = parse_rfc3339(head.text);
  if (!instant) return Unexpected(error_here(in, instant.error()));
  return *instant;
}

// Reads the start date, the custom functions keyed by name and the registry, in whatever order the
// record holds them. The functions are checked only after the whole record is read, so a registry
// stored after the functions is already there when they are checked.
Result<Parameters> read_parameters(ValueCursor& in) {
  static constexpr std::array<std::string_view, 3> kFields = {"start_date", "custom_functions", "registry"};
  UtcInstant start_date;
  CustomFunctions functions;
  SourcePosition functions_end;
  std::optional<SimulatorRegistry> registry;
  VORELM_TRY(read_record(in, RecordShape{"Parameters", kFields, 3}, [&](std::size_t slot) -> Result<void> {
    switch (slot) {
      case 0: start_date = VORELM_TRY(read_start_date(in)); return {};
      case 1:
        functions.clear();
        VORELM_TRY(read_map(in, "custom functions", [&](const ValueHead& key) -> Result<void> {
          std::string name(VORELM_TRY(key_text(in, key)));
          const SourcePosition key_end = key.end;
          CustomFunction function = VORELM_TRY(read_custom_function(in));
          // emplace keeps the first entry for a name. A second entry under the same name fails,
          // with the position at the end of that key.
          if (!functions.emplace(name, std::move(function)).second) {
            DocOrigin origin;
            origin.format = in.format();
            origin.end = key_end;
            return Unexpected(Error("duplicate custom function `" + name + "`" + position_suffix(origin)));
          }
          return {};
        }));
        // The end of the functions map is kept so that a failed field check can point at the
        // functions, not at wherever the record ended.
        functions_end = in.here();
        return {};
      default: registry = VORELM_TRY(read_registry(in)); return {};
    }
  }));
  // Each function's statements must name fields that the stored registry knows. The first failure
  // stops the read, positioned at the end of the functions map.
  for (const auto& [name, function] : functions) {
    auto checked = check_statement_fields(function.statements, *registry);
    if (!checked) {
      DocOrigin origin;
      origin.format = in.format();
      origin.end = functions_end;
      return Unexpected(Error(checked.error().message() + position_suffix(origin)));
    }
  }
  return Parameters(start_date, std::move(functions), std::move(*registry));
}

// A Parameters record and its signature, a u64 wrapped as a Signature.
Result<SealedParameters> read_sealed_parameters(ValueCursor& in) {
  static constexpr std::array<std::string_view, 2> kFields = {"internal", "signature"};
  std::optional<Parameters> parameters;
  std::uint64_t signature = 0;
  VORELM_TRY(read_record(in, RecordShape{"SealedParameters", kFields, 2}, [&](std::size_t slot) -> Result<void> {
    if (slot == 0) {
      parameters = VORELM_TRY(read_parameters(in));
    } else {
      signature = VORELM_TRY(read_u64(in));
    }
    return {};
  }));
  return SealedParameters(std::move(*parameters), Signature{signature});
}

// A CompiledExpression record whose tree is a NumExpr.
Result<CompiledExpression> read_compiled_expression(ValueCursor& in) {
  return read_compiled<CompiledExpression>(in, "CompiledExpression", read_num_expr);
}

// A CompiledCondition record whose tree is a BoolExpr.
Result<CompiledCondition> read_compiled_condition(ValueCursor& in) {
  return read_compiled<CompiledCondition>(in, "CompiledCondition", read_bool_expr);
}

}  // namespace vorelm::persist
