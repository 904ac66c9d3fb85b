// How each stored type describes itself: one free function per type, written once and
// used by every format (MessagePack state, JSON form) through types::ValueWriter. The
// orders of fields and alternatives are the types' declaration orders.
#pragma once

#include "language/syntax_tree.h"
#include "number/number.h"
#include "params/parameters.h"
#include "params/sealed_parameters.h"
#include "params/signature.h"
#include "params/simulator_registry.h"
#include "support/time.h"
#include "types/value_writer.h"

namespace vorelm::persist {

// The start date text: seconds always, then 0, 3, 6 or 9 fractional digits, then "Z".
std::string start_date_text(UtcInstant instant);

void write_value(types::ValueWriter& out, const Decimal& decimal);
void write_value(types::ValueWriter& out, const Number& number);
void write_value(types::ValueWriter& out, const Duration& duration);
void write_value(types::ValueWriter& out, const BoundExpr& bound);
void write_value(types::ValueWriter& out, const Window& window);
void write_value(types::ValueWriter& out, const OptionName& name);
void write_value(types::ValueWriter& out, const OptionValue& value);
void write_value(types::ValueWriter& out, const RawIdentifier& raw);
void write_value(types::ValueWriter& out, const Identifier& identifier);
void write_value(types::ValueWriter& out, const VecExpr& expr);
void write_value(types::ValueWriter& out, const NumExpr& expr);
void write_value(types::ValueWriter& out, const BoolExpr& expr);
void write_value(types::ValueWriter& out, const Statement& statement);
void write_value(types::ValueWriter& out, const CustomFunction& function);
void write_value(types::ValueWriter& out, const SimulatorRegistry& registry);
void write_value(types::ValueWriter& out, const Parameters& parameters);
void write_value(types::ValueWriter& out, const Signature& signature);
void write_value(types::ValueWriter& out, const SealedParameters& sealed);

// A compiled expression or condition: tree, then parameter_signature.
template <class Tree>
void write_compiled(types::ValueWriter& out, const Tree& tree, Signature parameter_signature) {
  out.begin_record(2);
  out.field("tree");
  write_value(out, tree);
  out.field("parameter_signature");
  write_value(out, parameter_signature);
  out.end_record();
}

}  // namespace vorelm::persist
