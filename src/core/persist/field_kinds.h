// Readers of the polymorphic stored values, by kind name: field values (inside resolved
// fields) and field parsers (in the registry). A stored form names the kind; the
// reader registered under that name builds it back. The built-in kinds are registered
// on first use; a new kind adds itself with register_field_reader /
// register_parser_reader.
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

using FieldReader = Result<DynField> (*)(const DocValue& payload);
using ParserReader = Result<std::unique_ptr<FieldParser>> (*)(const DocValue& payload);

void register_field_reader(std::string_view kind, FieldReader reader);
void register_parser_reader(std::string_view kind, ParserReader reader);

// A map of one entry, kind name → that kind's data.
Result<DynField> read_dyn_field(const DocValue& value);
Result<std::unique_ptr<FieldParser>> read_field_parser(const DocValue& value);

// The token list of a whitelist; a repeated symbol is refused, since positions into the
// list would otherwise mean something else than when they were stored.
Result<Whitelist> read_whitelist(const DocValue& value);
Result<WhitelistIndex> read_whitelist_index(const DocValue& value);
Result<TokenIdPair> read_token_id_pair(const DocValue& value);

// Whether `field` is one that `parser` could have made: the same kind and every
// position (metric index, option count, whitelist position) inside the parser's lists.
// Stored forms are outside input, and the key writers index with these positions.
Result<void> check_field_for_parser(const Field& field, const FieldParser& parser);
// The same for a resolved field, against the registry slot that resolves it.
Result<void> check_simulation_field(const SimulationField& field, const SimulatorRegistry& registry);

}  // namespace vorelm::persist
