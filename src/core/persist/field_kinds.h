// Readers of the polymorphic stored values, by kind name: field values (inside resolved
// fields) and field parsers (in the registry). A stored form names the kind; the
// reader listed under that name in field_kinds.cc builds it back.
#pragma once

#include <memory>
#include <string_view>

#include "codec/doc_value.h"
#include "fields/field.h"
#include "fields/simulation_field.h"
#include "fields/whitelist.h"
#include "support/error.h"

namespace vorelm {
class SimulatorRegistry;
}

namespace vorelm::persist {

// A map of one entry, kind name → that kind's data.
Result<DynField> read_dyn_field(const DocValue& value);
Result<std::unique_ptr<FieldParser>> read_field_parser(const DocValue& value);

// The token list of a whitelist; a repeated symbol is refused, since positions into the
// list would otherwise mean something else than when they were stored.
Result<Whitelist> read_whitelist(const DocValue& value);
Result<WhitelistIndex> read_whitelist_index(const DocValue& value);
Result<TokenIdPair> read_token_id_pair(const DocValue& value);

// Whether a resolved field read from a stored form is one the registry slot that
// resolves it could have made (FieldParser::check_field).
Result<void> check_simulation_field(const SimulationField& field, const SimulatorRegistry& registry);

}  // namespace vorelm::persist
