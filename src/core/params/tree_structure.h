// The structural bytes of syntax trees: every node feeds its content into a hash sink
// by fixed rules, so equal trees give equal bytes in every process. The parameter
// signature hashes custom functions this way.
//
// Rules: a text is its bytes and 0xFF; a vector is its count (64-bit little-endian)
// and its elements; a record is its fields in order; a union of two or more
// alternatives is the alternative's index (64-bit) and its payload; a union of one
// alternative is its payload only; a truth value is one byte; counts and positions are
// 64-bit little-endian; a number is its index (NaN 0, Normal 1) and, when normal, the
// normalised decimal as four 32-bit words (low, middle, high, flags), so 1.50 and 1.5
// give the same bytes; a resolved field is its alternative index, the field value's own
// bytes, the protocol key and the agent.
#pragma once

#include "language/syntax_tree.h"
#include "number/number.h"
#include "types/hash_sink.h"

namespace vorelm {

void write_structure(types::HashSink& sink, const Number& number);
void write_structure(types::HashSink& sink, const Identifier& identifier);
void write_structure(types::HashSink& sink, const RawIdentifier& raw);
void write_structure(types::HashSink& sink, const Duration& duration);
void write_structure(types::HashSink& sink, const BoundExpr& bound);
void write_structure(types::HashSink& sink, const Window& window);
void write_structure(types::HashSink& sink, const VecExpr& expr);
void write_structure(types::HashSink& sink, const NumExpr& expr);
void write_structure(types::HashSink& sink, const BoolExpr& expr);
void write_structure(types::HashSink& sink, const Statement& statement);
void write_structure(types::HashSink& sink, const CustomFunction& function);

}  // namespace vorelm
