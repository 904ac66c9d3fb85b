// Readers of the polymorphic stored values, by kind name: field values (inside resolved
// fields) and field parsers (in the registry). A stored form names the kind; the
// reader listed under that name in field_kinds.cc builds it back.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "codec/value_cursor.h"
#include "fields/field.h"
#include "fields/simulation_field.h"
#include "fields/whitelist.h"
#include "language/syntax_tree.h"
#include "support/error.h"

namespace vorelm {
class SimulatorRegistry;
}

namespace vorelm::persist {

// A map of one entry, kind name → that kind's data.
Result<DynField> read_dyn_field(ValueCursor& in);
Result<std::unique_ptr<FieldParser>> read_field_parser(ValueCursor& in);

// The token list of a whitelist; a repeated symbol is refused, since positions into the
// list would otherwise mean something else than when they were stored.
Result<Whitelist> read_whitelist(ValueCursor& in);
Result<WhitelistIndex> read_whitelist_index(ValueCursor& in);
Result<TokenIdPair> read_token_id_pair(ValueCursor& in);

// Whether a resolved field read from a stored form is one the registry slot that
// resolves it could have made (FieldParser::check_field).
Result<void> check_simulation_field(const SimulationField& field, const SimulatorRegistry& registry);
// The same for every resolved field of a custom function's body.
Result<void> check_statement_fields(const std::vector<Statement>& statements, const SimulatorRegistry& registry);

}  // namespace vorelm::persist
