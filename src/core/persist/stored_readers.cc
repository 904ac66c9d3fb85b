#include "persist/stored_readers.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "codec/doc_error.h"
#include "params/simulator_registry.h"
#include "persist/doc_reader.h"
#include "persist/field_kinds.h"
#include "persist/rfc3339.h"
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

template <class Alternative>
constexpr std::size_t kNum = kAlternativeIndex<NumExpr, Alternative>;
template <class Alternative>
constexpr std::size_t kBool = kAlternativeIndex<BoolExpr, Alternative>;

Result<types::IdentifierOrAddr> read_protocol_key(const DocValue& value) {
  return read_validated<types::IdentifierOrAddr>(
      value, [](std::string text) { return SimulatorRegistry::key_from_name(text); });
}

Result<types::Identifier> read_agent(const DocValue& value) {
  return read_validated<types::Identifier>(
      value, [](std::string text) { return types::Identifier::create(std::move(text)); });
}

Result<SimulationField> read_simulation_field(const DocValue& value) {
  static constexpr std::array<std::string_view, 3> kFields = {"field", "protocol", "agent"};
  const VariantDoc variant = VORELM_TRY(read_variant(value, "SimulationField", kSimulationFieldNames));
  const std::string_view name = kSimulationFieldNames[variant.index];
  const DocValue* payload = VORELM_TRY(expect_payload(value, variant, name));
  const std::size_t count = variant.index + 1;
  auto slots = VORELM_TRY(read_record(*payload, RecordShape{name, std::span(kFields).first(count), count}));
  DynField field = VORELM_TRY(read_dyn_field(*slots[0]));
  if (variant.index == kAlternativeIndex<SimulationField, BaseField>) return SimulationField(BaseField{std::move(field)});
  types::IdentifierOrAddr protocol = VORELM_TRY(read_protocol_key(*slots[1]));
  if (variant.index == kAlternativeIndex<SimulationField, ProtocolField>) {
    return SimulationField(ProtocolField{std::move(field), std::move(protocol)});
  }
  types::Identifier agent = VORELM_TRY(read_agent(*slots[2]));
  return SimulationField(AgentProtocolField{std::move(field), std::move(protocol), std::move(agent)});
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

Result<Identifier> read_identifier_node(const DocValue& value) {
  const VariantDoc variant = VORELM_TRY(read_variant(value, "Identifier", kIdentifierNames));
  const DocValue* payload = VORELM_TRY(expect_payload(value, variant, kIdentifierNames[variant.index]));
  switch (variant.index) {
    case kAlternativeIndex<Identifier, Identifier::Unchecked>:
      return Unexpected(doc_error(value, unresolved_identifier_message()));
    case kAlternativeIndex<Identifier, Identifier::Field>: return Identifier(Identifier::Field{VORELM_TRY(read_simulation_field(*payload))});
    default: return Identifier(Identifier::Local{VORELM_TRY(read_text(*payload))});
  }
}

// The identifier of an aggregated series: a field only.
Result<Identifier> read_series_identifier(const DocValue& value) {
  Identifier identifier = VORELM_TRY(read_identifier_node(value));
  if (!std::holds_alternative<Identifier::Field>(identifier.value)) {
    return Unexpected(doc_error(value, local_series_message()));
  }
  return identifier;
}

Result<Duration> read_duration(const DocValue& value) {
  const VariantDoc variant = VORELM_TRY(read_variant(value, "Duration", kDurationNames));
  const DocValue* payload = VORELM_TRY(expect_payload(value, variant, kDurationNames[variant.index]));
  const std::int64_t count = VORELM_TRY(read_i64(*payload));
  switch (variant.index) {
    case kAlternativeIndex<Duration, Duration::Weeks>: return Duration(Duration::Weeks{count});
    case kAlternativeIndex<Duration, Duration::Days>: return Duration(Duration::Days{count});
    case kAlternativeIndex<Duration, Duration::Hours>: return Duration(Duration::Hours{count});
    default: return Duration(Duration::Minutes{count});
  }
}

Result<BoundExpr> read_bound(const DocValue& value) {
  const VariantDoc variant = VORELM_TRY(read_variant(value, "BoundExpr", kBoundNames));
  const std::string_view name = kBoundNames[variant.index];
  switch (variant.index) {
    case kAlternativeIndex<BoundExpr, BoundExpr::LastUpdate>:
      VORELM_TRY(expect_no_payload(value, variant, name));
      return BoundExpr(BoundExpr::LastUpdate{});
    case kAlternativeIndex<BoundExpr, BoundExpr::CurrentTime>:
      VORELM_TRY(expect_no_payload(value, variant, name));
      return BoundExpr(BoundExpr::CurrentTime{});
    case kAlternativeIndex<BoundExpr, BoundExpr::DelayedCurrentTime>: {
      const DocValue* payload = VORELM_TRY(expect_payload(value, variant, name));
      return BoundExpr(BoundExpr::DelayedCurrentTime{VORELM_TRY(read_duration(*payload))});
    }
    default: {
      const DocValue* payload = VORELM_TRY(expect_payload(value, variant, name));
      return BoundExpr(BoundExpr::ExactTime{VORELM_TRY(read_number(*payload))});
    }
  }
}

Result<Window> read_window(const DocValue& value) {
  static constexpr std::array<std::string_view, 2> kFields = {"begin", "end"};
  auto slots = VORELM_TRY(read_record(value, RecordShape{"Window", kFields, 2}));
  BoundExpr begin = VORELM_TRY(read_bound(*slots[0]));
  BoundExpr end = VORELM_TRY(read_bound(*slots[1]));
  return Window{std::move(begin), std::move(end)};
}

Result<VecExpr> read_vec_expr(const DocValue& value) {
  const VariantDoc variant = VORELM_TRY(read_variant(value, "VecExpr", kVecNames));
  const DocValue* payload = VORELM_TRY(expect_payload(value, variant, kVecNames[variant.index]));
  if (variant.index == kAlternativeIndex<VecExpr, VecExpr::Identifier>) return VecExpr(VecExpr::Identifier{VORELM_TRY(read_series_identifier(*payload))});
  const DocArray* items = VORELM_TRY(read_tuple(*payload, 2, kVecNames[variant.index]));
  std::string name = VORELM_TRY(read_text((*items)[0]));
  Identifier argument = VORELM_TRY(read_series_identifier((*items)[1]));
  return VecExpr(VecExpr::Call1{std::move(name), std::move(argument)});
}

// The two operands of a binary node, held on the heap so that the frames repeated at
// every nesting level stay small.
template <class Node>
struct Operands {
  std::unique_ptr<Result<Node>> left;
  std::unique_ptr<Result<Node>> right;
};

template <class Node>
Result<Operands<Node>> read_operands(const DocValue& payload, std::string_view what,
                                     Result<Node> (*reader)(const DocValue&)) {
  const DocArray* items = VORELM_TRY(read_tuple(payload, 2, what));
  Operands<Node> operands{std::make_unique<Result<Node>>(reader((*items)[0])), nullptr};
  if (!*operands.left) return Unexpected(operands.left->error());
  operands.right = std::make_unique<Result<Node>>(reader((*items)[1]));
  if (!*operands.right) return Unexpected(operands.right->error());
  return operands;
}

Result<std::vector<Statement>> read_statements(const DocValue& value);

Result<Statement> read_statement(const DocValue& value) {
  const VariantDoc variant = VORELM_TRY(read_variant(value, "Statement", kStatementNames));
  const DocValue* payload = VORELM_TRY(expect_payload(value, variant, kStatementNames[variant.index]));
  switch (variant.index) {
    case kAlternativeIndex<Statement, Statement::Assign>: {
      const DocArray* items = VORELM_TRY(read_tuple(*payload, 2, kStatementNames[variant.index]));
      std::string name = VORELM_TRY(read_text((*items)[0]));
      NumExpr expression = VORELM_TRY(read_num_expr((*items)[1]));
      return Statement(Statement::Assign{std::move(name), std::move(expression)});
    }
    case kAlternativeIndex<Statement, Statement::IfElse>: {
      const DocArray* items = VORELM_TRY(read_tuple(*payload, 3, kStatementNames[variant.index]));
      BoolExpr condition = VORELM_TRY(read_bool_expr((*items)[0]));
      std::vector<Statement> then_branch = VORELM_TRY(read_statements((*items)[1]));
      std::vector<Statement> else_branch = VORELM_TRY(read_statements((*items)[2]));
      return Statement(Statement::IfElse{std::move(condition), std::move(then_branch), std::move(else_branch)});
    }
    default: return Statement(Statement::Return{VORELM_TRY(read_num_expr(*payload))});
  }
}

Result<std::vector<Statement>> read_statements(const DocValue& value) {
  const DocArray* items = VORELM_TRY(read_array(value, "statements"));
  std::vector<Statement> statements;
  statements.reserve(items->size());
  for (const DocValue& item : *items) statements.push_back(VORELM_TRY(read_statement(item)));
  return statements;
}

template <class Compiled>
Result<Compiled> read_compiled(const DocValue& value, std::string_view record,
                               Result<decltype(Compiled::tree)> (*reader)(const DocValue&)) {
  static constexpr std::array<std::string_view, 3> kFields = {"tree", "parameter_signature", "field_fingerprint"};
  auto slots = VORELM_TRY(read_record(value, RecordShape{record, kFields, 2}));
  auto tree = VORELM_TRY(reader(*slots[0]));
  const std::uint64_t signature = VORELM_TRY(read_u64(*slots[1]));
  std::optional<FieldFingerprint> fingerprint;
  if (slots[2] != nullptr && !slots[2]->is_null()) fingerprint = FieldFingerprint{VORELM_TRY(read_u64(*slots[2]))};
  return Compiled{std::move(tree), Signature{signature}, fingerprint};
}

// Every resolved field inside a function body must fit the registry it is stored with.
Result<void> check_fields(const NumExpr& expr, const SimulatorRegistry& registry);
Result<void> check_fields(const BoolExpr& expr, const SimulatorRegistry& registry);

Result<void> check_fields(const Identifier& identifier, const SimulatorRegistry& registry) {
  if (const auto* field = std::get_if<Identifier::Field>(&identifier.value)) {
    return check_simulation_field(field->field, registry);
  }
  return {};
}

Result<void> check_fields(const NumExpr& expr, const SimulatorRegistry& registry) {
  return std::visit(
      [&](const auto& alt) -> Result<void> {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, NumExpr::Literal>) {
          return {};
        } else if constexpr (std::is_same_v<T, NumExpr::Identifier>) {
          return check_fields(alt.identifier, registry);
        } else if constexpr (std::is_same_v<T, NumExpr::Pow>) {
          VORELM_TRY(check_fields(*alt.base, registry));
          return check_fields(*alt.exponent, registry);
        } else if constexpr (std::is_same_v<T, NumExpr::Call>) {
          for (const NumExpr& arg : alt.args) VORELM_TRY(check_fields(arg, registry));
          return {};
        } else if constexpr (std::is_same_v<T, NumExpr::Aggregation>) {
          if (const auto* plain = std::get_if<VecExpr::Identifier>(&alt.series->value)) {
            return check_fields(plain->identifier, registry);
          }
          return check_fields(std::get<VecExpr::Call1>(alt.series->value).argument, registry);
        } else {
          VORELM_TRY(check_fields(*alt.left, registry));
          return check_fields(*alt.right, registry);
        }
      },
      expr.value);
}

Result<void> check_fields(const BoolExpr& expr, const SimulatorRegistry& registry) {
  return std::visit(
      [&](const auto& alt) -> Result<void> {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, BoolExpr::Literal>) {
          return {};
        } else if constexpr (std::is_same_v<T, BoolExpr::Not>) {
          return check_fields(*alt.operand, registry);
        } else if constexpr (std::is_same_v<T, BoolExpr::And> || std::is_same_v<T, BoolExpr::Or>) {
          VORELM_TRY(check_fields(*alt.left, registry));
          return check_fields(*alt.right, registry);
        } else {
          VORELM_TRY(check_fields(alt.left, registry));
          return check_fields(alt.right, registry);
        }
      },
      expr.value);
}

Result<void> check_fields(const std::vector<Statement>& statements, const SimulatorRegistry& registry) {
  for (const Statement& statement : statements) {
    if (const auto* assign = std::get_if<Statement::Assign>(&statement.value)) {
      VORELM_TRY(check_fields(assign->value, registry));
    } else if (const auto* branch = std::get_if<Statement::IfElse>(&statement.value)) {
      VORELM_TRY(check_fields(branch->condition, registry));
      VORELM_TRY(check_fields(branch->then_branch, registry));
      VORELM_TRY(check_fields(branch->else_branch, registry));
    } else {
      VORELM_TRY(check_fields(std::get<Statement::Return>(statement.value).value, registry));
    }
  }
  return {};
}

Result<SimulatorRegistry> read_registry(const DocValue& value) {
  static constexpr std::array<std::string_view, 3> kFields = {"base_parser", "agents", "parsers"};
  static constexpr std::array<std::string_view, 2> kEntryFields = {"agent", "protocol"};
  auto slots = VORELM_TRY(read_record(value, RecordShape{"SimulatorRegistry", kFields, 3}));
  SimulatorRegistry registry(VORELM_TRY(read_field_parser(*slots[0])));
  const DocArray* agents = VORELM_TRY(read_array(*slots[1], "agents"));
  InterruptionPoll interruption;  // a registry of many agents or protocols stops at Ctrl-C
  for (const DocValue& item : *agents) {
    VORELM_TRY(interruption.step());
    types::Identifier agent = VORELM_TRY(read_agent(item));
    auto added = registry.add_agent(std::move(agent));
    if (!added) return Unexpected(doc_error(item, added.error().message()));
  }
  const DocMap* entries = VORELM_TRY(read_map(*slots[2], "protocol entries"));
  for (const DocEntry& entry : *entries) {
    VORELM_TRY(interruption.step());
    types::IdentifierOrAddr key = VORELM_TRY(read_protocol_key(entry.key));
    auto parts = VORELM_TRY(read_record(entry.value, RecordShape{"ProtocolRegistryEntry", kEntryFields, 2}));
    std::unique_ptr<FieldParser> agent = VORELM_TRY(read_field_parser(*parts[0]));
    std::unique_ptr<FieldParser> protocol = VORELM_TRY(read_field_parser(*parts[1]));
    auto added = registry.add_protocol(std::move(key), ProtocolRegistryEntry(std::move(agent), std::move(protocol)));
    if (!added) return Unexpected(doc_error(entry.key, added.error().message()));
  }
  return registry;
}

}  // namespace

// The readers of the recursive unions keep each alternative in a function of its own,
// so that the frame repeated at every nesting level stays small: stored trees may nest
// a thousand levels deep.

namespace {

[[gnu::noinline]] Result<NumExpr> read_call(const DocValue& payload) {
  const DocArray* items = VORELM_TRY(read_tuple(payload, 2, kNumNames[kNum<NumExpr::Call>]));
  std::string function = VORELM_TRY(read_text((*items)[0]));
  const DocArray* arg_items = VORELM_TRY(read_array((*items)[1], "arguments"));
  std::vector<NumExpr> args;
  args.reserve(arg_items->size());
  for (const DocValue& item : *arg_items) args.push_back(VORELM_TRY(read_num_expr(item)));
  return NumExpr(NumExpr::Call{std::move(function), std::move(args), {}});
}

[[gnu::noinline]] Result<NumExpr> read_aggregation(const DocValue& payload) {
  const DocArray* items = VORELM_TRY(read_tuple(payload, 3, kNumNames[kNum<NumExpr::Aggregation>]));
  std::string function = VORELM_TRY(read_text((*items)[0]));
  VecExpr series = VORELM_TRY(read_vec_expr((*items)[1]));
  Window window = VORELM_TRY(read_window((*items)[2]));
  return NumExpr(NumExpr::Aggregation{std::move(function), std::move(series), std::move(window), {}});
}

[[gnu::noinline]] Result<NumExpr> read_arithmetic(const DocValue& payload, std::size_t index) {
  auto operands = read_operands<NumExpr>(payload, kNumNames[index], read_num_expr);
  if (!operands) return Unexpected(std::move(operands).error());
  NumExpr& left = **operands->left;
  NumExpr& right = **operands->right;
  switch (index) {
    case kNum<NumExpr::Add>: return NumExpr(NumExpr::Add{std::move(left), std::move(right), {}});
    case kNum<NumExpr::Sub>: return NumExpr(NumExpr::Sub{std::move(left), std::move(right), {}});
    case kNum<NumExpr::Mul>: return NumExpr(NumExpr::Mul{std::move(left), std::move(right), {}});
    case kNum<NumExpr::Div>: return NumExpr(NumExpr::Div{std::move(left), std::move(right), {}});
    default: return NumExpr(NumExpr::Pow{std::move(left), std::move(right), {}});
  }
}

[[gnu::noinline]] Result<NumExpr> read_num_leaf(const DocValue& payload, std::size_t index) {
  if (index == kNum<NumExpr::Literal>) return NumExpr(NumExpr::Literal{VORELM_TRY(read_number(payload))});
  return NumExpr(NumExpr::Identifier{VORELM_TRY(read_identifier_node(payload))});
}

[[gnu::noinline]] Result<BoolExpr> read_comparison(const DocValue& payload, std::size_t index) {
  auto operands = read_operands<NumExpr>(payload, kBoolNames[index], read_num_expr);
  if (!operands) return Unexpected(std::move(operands).error());
  NumExpr& left = **operands->left;
  NumExpr& right = **operands->right;
  switch (index) {
    case kBool<BoolExpr::Eq>: return BoolExpr(BoolExpr::Eq{std::move(left), std::move(right)});
    case kBool<BoolExpr::Ne>: return BoolExpr(BoolExpr::Ne{std::move(left), std::move(right)});
    case kBool<BoolExpr::Lt>: return BoolExpr(BoolExpr::Lt{std::move(left), std::move(right)});
    case kBool<BoolExpr::Le>: return BoolExpr(BoolExpr::Le{std::move(left), std::move(right)});
    case kBool<BoolExpr::Gt>: return BoolExpr(BoolExpr::Gt{std::move(left), std::move(right)});
    default: return BoolExpr(BoolExpr::Ge{std::move(left), std::move(right)});
  }
}

[[gnu::noinline]] Result<BoolExpr> read_connective(const DocValue& payload, std::size_t index) {
  auto operands = read_operands<BoolExpr>(payload, kBoolNames[index], read_bool_expr);
  if (!operands) return Unexpected(std::move(operands).error());
  BoolExpr& left = **operands->left;
  BoolExpr& right = **operands->right;
  if (index == kBool<BoolExpr::And>) return BoolExpr(BoolExpr::And{std::move(left), std::move(right)});
  return BoolExpr(BoolExpr::Or{std::move(left), std::move(right)});
}

[[gnu::noinline]] Result<BoolExpr> read_negation(const DocValue& payload) {
  auto operand = std::make_unique<Result<BoolExpr>>(read_bool_expr(payload));
  if (!*operand) return Unexpected(operand->error());
  return BoolExpr(BoolExpr::Not{std::move(**operand)});
}

[[gnu::noinline]] Result<BoolExpr> read_truth(const DocValue& payload) {
  return BoolExpr(BoolExpr::Literal{VORELM_TRY(read_bool(payload))});
}

}  // namespace

Result<NumExpr> read_num_expr(const DocValue& value) {
  if (stack_exhausted()) return Unexpected(doc_error(value, stack_exhausted_error("The stored tree").message()));
  const auto variant = read_variant(value, "NumExpr", kNumNames);
  if (!variant) return Unexpected(variant.error());
  const auto payload = expect_payload(value, *variant, kNumNames[variant->index]);
  if (!payload) return Unexpected(payload.error());
  switch (variant->index) {
    case kNum<NumExpr::Literal>:
    case kNum<NumExpr::Identifier>: return read_num_leaf(**payload, variant->index);
    case kNum<NumExpr::Call>: return read_call(**payload);
    case kNum<NumExpr::Aggregation>: return read_aggregation(**payload);
    default: return read_arithmetic(**payload, variant->index);
  }
}

Result<BoolExpr> read_bool_expr(const DocValue& value) {
  if (stack_exhausted()) return Unexpected(doc_error(value, stack_exhausted_error("The stored tree").message()));
  const auto variant = read_variant(value, "BoolExpr", kBoolNames);
  if (!variant) return Unexpected(variant.error());
  const auto payload = expect_payload(value, *variant, kBoolNames[variant->index]);
  if (!payload) return Unexpected(payload.error());
  switch (variant->index) {
    case kBool<BoolExpr::Literal>: return read_truth(**payload);
    case kBool<BoolExpr::Not>: return read_negation(**payload);
    case kBool<BoolExpr::And>:
    case kBool<BoolExpr::Or>: return read_connective(**payload, variant->index);
    default: return read_comparison(**payload, variant->index);
  }
}

Result<CustomFunction> read_custom_function(const DocValue& value) {
  static constexpr std::array<std::string_view, 3> kFields = {"name", "args", "statements"};
  auto slots = VORELM_TRY(read_record(value, RecordShape{"CustomFunction", kFields, 3}));
  CustomFunction function;
  function.name = VORELM_TRY(read_text(*slots[0]));
  const DocArray* args = VORELM_TRY(read_array(*slots[1], "argument names"));
  for (const DocValue& arg : *args) function.args.push_back(VORELM_TRY(read_text(arg)));
  function.statements = VORELM_TRY(read_statements(*slots[2]));
  return function;
}

Result<UtcInstant> read_start_date(const DocValue& value) {
  const std::string* text = value.as_string();
  if (text == nullptr) {
    return Unexpected(doc_error(value, invalid_type_message(value, "an RFC 3339 formatted date and time string")));
  }
  auto instant = parse_rfc3339(*text);
  if (!instant) return Unexpected(doc_error(value, instant.error()));
  return *instant;
}

Result<Parameters> read_parameters(const DocValue& value) {
  static constexpr std::array<std::string_view, 3> kFields = {"start_date", "custom_functions", "registry"};
  auto slots = VORELM_TRY(read_record(value, RecordShape{"Parameters", kFields, 3}));
  const UtcInstant start_date = VORELM_TRY(read_start_date(*slots[0]));
  const DocMap* entries = VORELM_TRY(read_map(*slots[1], "custom functions"));
  CustomFunctions functions;
  for (const DocEntry& entry : *entries) {
    std::string name = VORELM_TRY(read_text(entry.key));
    CustomFunction function = VORELM_TRY(read_custom_function(entry.value));
    if (!functions.emplace(std::move(name), std::move(function)).second) {
      return Unexpected(doc_error(entry.key, "duplicate custom function `" + *entry.key.as_string() + "`"));
    }
  }
  SimulatorRegistry registry = VORELM_TRY(read_registry(*slots[2]));
  for (const auto& [name, function] : functions) {
    auto checked = check_fields(function.statements, registry);
    if (!checked) return Unexpected(doc_error(*slots[1], checked.error().message()));
  }
  return Parameters(start_date, std::move(functions), std::move(registry));
}

Result<SealedParameters> read_sealed_parameters(const DocValue& value) {
  static constexpr std::array<std::string_view, 2> kFields = {"internal", "signature"};
  auto slots = VORELM_TRY(read_record(value, RecordShape{"SealedParameters", kFields, 2}));
  Parameters parameters = VORELM_TRY(read_parameters(*slots[0]));
  const std::uint64_t signature = VORELM_TRY(read_u64(*slots[1]));
  return SealedParameters(std::move(parameters), Signature{signature});
}

Result<CompiledExpression> read_compiled_expression(const DocValue& value) {
  return read_compiled<CompiledExpression>(value, "CompiledExpression", read_num_expr);
}

Result<CompiledCondition> read_compiled_condition(const DocValue& value) {
  return read_compiled<CompiledCondition>(value, "CompiledCondition", read_bool_expr);
}

}  // namespace vorelm::persist
