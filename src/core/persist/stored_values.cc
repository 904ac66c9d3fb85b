/*
 * Turns every stored type into calls on a types::ValueWriter, so one description serves every
 * output format. A sum type becomes a variant named by alternative_name() that wraps the
 * alternative's payload, or a unit variant when the alternative has none. A struct becomes a
 * record whose field count is declared up front and whose named fields follow in a fixed order,
 * and a list becomes a sequence sized before its items. The writers call one another recursively,
 * from SealedParameters and compiled trees down to numbers and identifiers, so each begin_* call
 * must be closed by its matching end_* before the parent goes on.
 */
#include "persist/stored_values.h"

#include <string>
#include <type_traits>
#include <variant>

#include "fields/field.h"

namespace vorelm::persist {

namespace {

// Writes a two-operand alternative as variant `name` holding a two-element sequence, left then
// right. It is shared by Pow, the fallback NumExpr alternative and the two-operand BoolExpr
// alternatives, so all of them keep one layout.
template <class Child>
void write_pair(types::ValueWriter& out, std::string_view name, const Child& left, const Child& right) {
  out.begin_variant(name);
  out.begin_sequence(2);
  write_value(out, left);
  write_value(out, right);
  out.end_sequence();
  out.end_variant();
}

// Writes statements as one sequence in stored order, and an empty vector gives an empty sequence.
// It is used for function bodies and for both IfElse branches.
void write_statements(types::ValueWriter& out, const std::vector<Statement>& statements) {
  out.begin_sequence(statements.size());
  for (const Statement& statement : statements) write_value(out, statement);
  out.end_sequence();
}

}  // namespace

// This is also the text that write_value(Parameters) stores as start_date.
std::string start_date_text(UtcInstant instant) { return format_rfc3339_shortest(instant); }

// Decimal and Number are stored as their to_string() text, not as a writer number.
void write_value(types::ValueWriter& out, const Decimal& decimal) { out.text(decimal.to_string()); }

void write_value(types::ValueWriter& out, const Number& number) { out.text(number.to_string()); }

// The unit is carried by the variant name and the amount by a signed count, so negative durations
// can be written.
void write_value(types::ValueWriter& out, const Duration& duration) {
  out.begin_variant(alternative_name(duration));
  out.signed_integer(duration.count());
  out.end_variant();
}

// DelayedCurrentTime wraps its Duration and ExactTime wraps its time inside the variant. Every
// other alternative carries no payload and is written as a unit variant with only its name.
void write_value(types::ValueWriter& out, const BoundExpr& bound) {
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, BoundExpr::DelayedCurrentTime>) {
          out.begin_variant(alternative_name(bound));
          write_value(out, alt.duration);
          out.end_variant();
        } else if constexpr (std::is_same_v<T, BoundExpr::ExactTime>) {
          out.begin_variant(alternative_name(bound));
          write_value(out, alt.time);
          out.end_variant();
        } else {
          out.unit_variant(alternative_name(bound));
        }
      },
      bound.value);
}

// Writes a two-field record, begin then end, each field a BoundExpr.
void write_value(types::ValueWriter& out, const Window& window) {
  out.begin_record(2);
  out.field("begin");
  write_value(out, window.begin);
  out.field("end");
  write_value(out, window.end);
  out.end_record();
}

// name() gives null for an alternative without text. Only the alternative name is then written, as
// a unit variant.
void write_value(types::ValueWriter& out, const OptionName& name) {
  if (const std::string* text = name.name()) {
    out.begin_variant(alternative_name(name));
    out.text(*text);
    out.end_variant();
  } else {
    out.unit_variant(alternative_name(name));
  }
}

// The variant name is the fixed "String" rather than alternative_name(), and value.text() is its
// payload.
void write_value(types::ValueWriter& out, const OptionValue& value) {
  out.begin_variant("String");
  out.text(value.text());
  out.end_variant();
}

// Writes a three-field record: the name text; the options as a sequence of two-element
// [OptionName, OptionValue] sequences in stored order; and the unsigned position.
void write_value(types::ValueWriter& out, const RawIdentifier& raw) {
  out.begin_record(3);
  out.field("name");
  out.text(raw.name);
  out.field("options");
  out.begin_sequence(raw.options.size());
  for (const MetricOption& option : raw.options) {
    out.begin_sequence(2);
    write_value(out, option.first);
    write_value(out, option.second);
    out.end_sequence();
  }
  out.end_sequence();
  out.field("position");
  out.unsigned_integer(raw.position);
  out.end_record();
}

// One variant named for the alternative wraps the payload. Unchecked writes its RawIdentifier
// record, Field hands the writer to the field's own serialise(), and the remaining alternative
// writes only its name text.
void write_value(types::ValueWriter& out, const Identifier& identifier) {
  out.begin_variant(alternative_name(identifier));
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, Identifier::Unchecked>) {
          write_value(out, alt.raw);
        } else if constexpr (std::is_same_v<T, Identifier::Field>) {
          alt.field.serialise(out);
        } else {
          out.text(alt.name);
        }
      },
      identifier.value);
  out.end_variant();
}

// Any value that is not the Identifier alternative is read with std::get as Call1 and written as
// [name, argument].
void write_value(types::ValueWriter& out, const VecExpr& expr) {
  out.begin_variant(alternative_name(expr));
  if (const auto* plain = std::get_if<VecExpr::Identifier>(&expr.value)) {
    write_value(out, plain->identifier);
  } else {
    const auto& call = std::get<VecExpr::Call1>(expr.value);
    out.begin_sequence(2);
    out.text(call.name);
    write_value(out, call.argument);
    out.end_sequence();
  }
  out.end_variant();
}

// The alternative name is computed once before visiting. Literal and Identifier wrap a single
// value, while Pow and the fallback alternative dereference their owned children into write_pair.
// Call writes [name, [args...]], with the nested sequence taking any argument count, and
// Aggregation writes [function, series, window].
void write_value(types::ValueWriter& out, const NumExpr& expr) {
  const std::string_view name = alternative_name(expr);
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, NumExpr::Literal>) {
          out.begin_variant(name);
          write_value(out, alt.value);
          out.end_variant();
        } else if constexpr (std::is_same_v<T, NumExpr::Identifier>) {
          out.begin_variant(name);
          write_value(out, alt.identifier);
          out.end_variant();
        } else if constexpr (std::is_same_v<T, NumExpr::Pow>) {
          write_pair(out, name, *alt.base, *alt.exponent);
        } else if constexpr (std::is_same_v<T, NumExpr::Call>) {
          out.begin_variant(name);
          out.begin_sequence(2);
          out.text(alt.name);
          out.begin_sequence(alt.args.size());
          for (const NumExpr& arg : alt.args) write_value(out, arg);
          out.end_sequence();
          out.end_sequence();
          out.end_variant();
        } else if constexpr (std::is_same_v<T, NumExpr::Aggregation>) {
          out.begin_variant(name);
          out.begin_sequence(3);
          out.text(alt.function);
          write_value(out, *alt.series);
          write_value(out, alt.window);
          out.end_sequence();
          out.end_variant();
        } else {
          write_pair(out, name, *alt.left, *alt.right);
        }
      },
      expr.value);
}

// Literal writes a boolean and Not writes one dereferenced operand. And and Or dereference pointer
// children, while the fallback alternative holds its operands by value and passes them to
// write_pair directly.
void write_value(types::ValueWriter& out, const BoolExpr& expr) {
  const std::string_view name = alternative_name(expr);
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, BoolExpr::Literal>) {
          out.begin_variant(name);
          out.boolean(alt.value);
          out.end_variant();
        } else if constexpr (std::is_same_v<T, BoolExpr::Not>) {
          out.begin_variant(name);
          write_value(out, *alt.operand);
          out.end_variant();
        } else if constexpr (std::is_same_v<T, BoolExpr::And> || std::is_same_v<T, BoolExpr::Or>) {
          write_pair(out, name, *alt.left, *alt.right);
        } else {
          write_pair(out, name, alt.left, alt.right);
        }
      },
      expr.value);
}

// Assign writes [name, value] and the fallback alternative writes only its value. IfElse writes
// [condition, then, else] with both branches always present, an empty branch as an empty sequence.
void write_value(types::ValueWriter& out, const Statement& statement) {
  out.begin_variant(alternative_name(statement));
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, Statement::Assign>) {
          out.begin_sequence(2);
          out.text(alt.name);
          write_value(out, alt.value);
          out.end_sequence();
        } else if constexpr (std::is_same_v<T, Statement::IfElse>) {
          out.begin_sequence(3);
          write_value(out, alt.condition);
          write_statements(out, alt.then_branch);
          write_statements(out, alt.else_branch);
          out.end_sequence();
        } else {
          write_value(out, alt.value);
        }
      },
      statement.value);
  out.end_variant();
}

// Argument names are written as a plain text sequence in declared order, followed by the statement
// body.
void write_value(types::ValueWriter& out, const CustomFunction& function) {
  out.begin_record(3);
  out.field("name");
  out.text(function.name);
  out.field("args");
  out.begin_sequence(function.args.size());
  for (const std::string& arg : function.args) out.text(arg);
  out.end_sequence();
  out.field("statements");
  write_statements(out, function.statements);
  out.end_record();
}

// base_parser, and each entry's agent and protocol, go through serialise_tagged, and agents are
// written as their identifier text. parsers is a map keyed by protocol key text, whose values are
// {agent, protocol} records. entry.agent and entry.protocol are dereferenced, so each registered
// entry must hold both.
void write_value(types::ValueWriter& out, const SimulatorRegistry& registry) {
  out.begin_record(3);
  out.field("base_parser");
  serialise_tagged(registry.base_parser(), out);
  out.field("agents");
  out.begin_sequence(registry.agents().size());
  for (const types::Identifier& agent : registry.agents()) out.text(agent.text());
  out.end_sequence();
  out.field("parsers");
  out.begin_map(registry.protocols().size());
  for (const RegisteredProtocol& registered : registry.protocols()) {
    out.text(registered.key.text());
    out.begin_record(2);
    out.field("agent");
    serialise_tagged(*registered.entry.agent, out);
    out.field("protocol");
    serialise_tagged(*registered.entry.protocol, out);
    out.end_record();
  }
  out.end_map();
  out.end_record();
}

// Writes start_date as start_date_text(), then the custom functions as a name-to-record map in the
// container's iteration order, then the registry.
void write_value(types::ValueWriter& out, const Parameters& parameters) {
  out.begin_record(3);
  out.field("start_date");
  out.text(start_date_text(parameters.start_date()));
  out.field("custom_functions");
  out.begin_map(parameters.custom_functions().size());
  for (const auto& [name, function] : parameters.custom_functions()) {
    out.text(name);
    write_value(out, function);
  }
  out.end_map();
  out.field("registry");
  write_value(out, parameters.registry());
  out.end_record();
}

// A signature is its raw unsigned value, with no wrapper.
void write_value(types::ValueWriter& out, const Signature& signature) { out.unsigned_integer(signature.value); }

// The full Parameters record goes under internal, and signature follows it.
void write_value(types::ValueWriter& out, const SealedParameters& sealed) {
  out.begin_record(2);
  out.field("internal");
  write_value(out, sealed.parameters());
  out.field("signature");
  write_value(out, sealed.signature());
  out.end_record();
}

namespace {

// Both compiled kinds use only tree, parameter_signature and the optional field_fingerprint. The
// field count is declared before any field, so it comes from the same test that later writes the
// fingerprint: 3 with it, 2 without.
template <class Compiled>
void write_compiled(types::ValueWriter& out, const Compiled& compiled) {
  out.begin_record(compiled.field_fingerprint ? 3 : 2);
  out.field("tree");
  write_value(out, compiled.tree);
  out.field("parameter_signature");
  write_value(out, compiled.parameter_signature);
  if (compiled.field_fingerprint) {
    out.field("field_fingerprint");
    out.unsigned_integer(compiled.field_fingerprint->value);
  }
  out.end_record();
}

}  // namespace

void write_value(types::ValueWriter& out, const CompiledExpression& compiled) { write_compiled(out, compiled); }

void write_value(types::ValueWriter& out, const CompiledCondition& compiled) { write_compiled(out, compiled); }

}  // namespace vorelm::persist
