// How each stored type describes itself: one free function per type, written once and
// used by every format (MessagePack state, JSON form) through types::ValueWriter. The
// orders of fields and alternatives are the types' declaration orders.
#pragma once

#include "analysis/compile.h"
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

// A compiled expression or condition: tree, then parameter_signature, then the field
// fingerprint when there is one. The fingerprint is an added key: readers that skip
// unknown keys still read the state, and a tree without registry fields is stored
// exactly as before it existed.
void write_value(types::ValueWriter& out, const CompiledExpression& compiled);
void write_value(types::ValueWriter& out, const CompiledCondition& compiled);

}  // namespace vorelm::persist
