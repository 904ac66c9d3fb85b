// The shapes every stored value is read in, over a document from any format: records
// as maps (any order, unknown keys skipped, missing or repeated fields refused) or as
// arrays of field values; unions as a name, an index or a map of one entry; integers in
// range of their target. Errors name what was found and what was expected, placed the
// way the document's format places them (JSON adds " at line L column C").
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/doc_value.h"
#include "number/number.h"
#include "support/error.h"

namespace vorelm::persist {

// The fields of a record in declaration order; the first `required` of them must be
// present, the others may be missing (their slot is then null).
struct RecordShape {
  std::string_view name;
  std::span<const std::string_view> fields;
  std::size_t required;
};

// One slot per field, pointing into `value`.
Result<std::vector<const DocValue*>> read_record(const DocValue& value, const RecordShape& shape);

// A record without body: null, an empty array or an empty map.
Result<void> read_unit_record(const DocValue& value, std::string_view name);

// The alternative a union value names, with its payload (null when given as a bare
// name or index).
struct VariantDoc {
  std::size_t index;
  const DocValue* payload;
};
Result<VariantDoc> read_variant(const DocValue& value, std::string_view union_name,
                                std::span<const std::string_view> alternatives);

// Checks that an alternative without payload came without one.
Result<void> expect_no_payload(const DocValue& at, const VariantDoc& variant, std::string_view alternative);
// The payload of an alternative that has one.
Result<const DocValue*> expect_payload(const DocValue& at, const VariantDoc& variant, std::string_view alternative);

// An array of exactly `count` items (a tuple).
Result<const DocArray*> read_tuple(const DocValue& value, std::size_t count, std::string_view what);
// An array of any length.
Result<const DocArray*> read_array(const DocValue& value, std::string_view what);
// A map's entries.
Result<const DocMap*> read_map(const DocValue& value, std::string_view what);

Result<std::string> read_text(const DocValue& value);
Result<bool> read_bool(const DocValue& value);
Result<std::uint64_t> read_u64(const DocValue& value);
Result<std::int64_t> read_i64(const DocValue& value);

// From the canonical text; an integer or floating-point number is accepted in its place.
Result<Decimal> read_decimal(const DocValue& value);
// "NaN" or a decimal as above.
Result<Number> read_number(const DocValue& value);

// `message` placed at `value`.
Error doc_error(const DocValue& value, std::string_view message);

// A text leaf checked by `make` (a validating factory returning a std::expected whose
// error has text()), the validation error placed at the value.
template <class T, class Make>
Result<T> read_validated(const DocValue& value, Make make) {
  std::string text = VORELM_TRY(read_text(value));
  auto made = make(std::move(text));
  if (!made) return Unexpected(doc_error(value, made.error().text()));
  return std::move(*made);
}

}  // namespace vorelm::persist
