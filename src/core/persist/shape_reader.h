// The shapes every stored value is read in, straight from a cursor over its bytes:
// records as maps (any order, unknown keys skipped, missing or repeated fields refused)
// or as arrays of field values; unions as a name, an index or a map of one entry;
// integers in range of their target. Errors name what was found and what was expected,
// placed the way the input's format places them (JSON adds " at line L column C").
//
// A reader meets a value once, in the order of the input. Which error a damaged value
// reports is nonetheless the one a reader of the whole document would meet first: the
// checks of a container (its length, its keys) before anything inside it, and a
// record's fields in declaration order. Where the input does not follow that order the
// container is looked at again from its start, which only a failing read or a record
// written in another order pays for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "codec/value_cursor.h"
#include "number/number.h"
#include "support/error.h"
#include "support/function_ref.h"

namespace vorelm::persist {

// The fields of a record in declaration order; the first `required` of them must be
// present, the others may be missing.
struct RecordShape {
  std::string_view name;
  std::span<const std::string_view> fields;
  std::size_t required;
};

// Reads the value of field `index` at the cursor (exactly that value).
using FieldReader = FunctionRef<Result<void>(std::size_t index)>;
// Reads item `index` of a sequence at the cursor.
using ItemReader = FunctionRef<Result<void>(std::size_t index)>;
// Reads the value of a map entry at the cursor, given the entry's key (whose text is
// valid only until the cursor reads on).
using EntryReader = FunctionRef<Result<void>(const ValueHead& key)>;

// Calls `read_field` once for each field present. Fields may be read in the input's
// order, and some again after others; a reader only stores what it reads.
Result<void> read_record(ValueCursor& in, const RecordShape& shape, FieldReader read_field);

// A record without body: null, an empty array or an empty map.
Result<void> read_unit_record(ValueCursor& in, std::string_view name);

// How a union value came: as a map of one entry (its payload is at the cursor) or as a
// bare name or index (`at` is that value).
struct VariantPayload {
  bool present;
  const ValueHead* at;
};
using AlternativeReader = FunctionRef<Result<void>(std::size_t index, const VariantPayload& payload)>;

// Calls `read` with the alternative the union value names; `read` consumes the payload.
Result<void> read_variant(ValueCursor& in, std::string_view union_name, std::span<const std::string_view> alternatives,
                          AlternativeReader read);
// The same, for a reader that builds a value: `read(index, payload)` returns it, and
// it comes back without being moved on the way (tree nodes are read this way).
struct OpenUnion {
  ValueHead head;  // the union value: a map, or the bare name or index
  std::size_t index = 0;
  VariantPayload payload{false, nullptr};
};
Result<void> open_union(ValueCursor& in, OpenUnion& opened, std::string_view union_name,
                        std::span<const std::string_view> alternatives);
// After the payload: the map must end there. `failure` is the payload's error, if any;
// the error to report instead is returned.
Result<void> close_union(ValueCursor& in, OpenUnion& opened, const Error* failure);

template <class T, class Read>
Result<T> read_union(ValueCursor& in, std::string_view union_name, std::span<const std::string_view> alternatives,
                     Read read) {
  OpenUnion opened;
  Result<void> open = open_union(in, opened, union_name, alternatives);
  Result<T> value = open ? read(opened.index, opened.payload) : Result<T>(Unexpected(std::move(open).error()));
  if (open) {
    if (auto closed = close_union(in, opened, value ? nullptr : &value.error()); !closed) {
      value = Unexpected(std::move(closed).error());
    }
  }
  return value;
}

// An alternative without payload: none, or a null one.
Result<void> expect_no_payload(ValueCursor& in, const VariantPayload& payload, std::string_view alternative);
// An alternative with a payload, which is then at the cursor.
Result<void> expect_payload(ValueCursor& in, const VariantPayload& payload, std::string_view alternative);

// An externally tagged value of an open set of kinds: a map of one entry, kind name →
// that kind's data. `read` is called with the kind's index in `kinds`, the data at the
// cursor; `interface` names the set in messages ("Field" → "externally tagged dyn Field").
Result<void> read_kind_tag(ValueCursor& in, std::string_view interface, std::span<const std::string_view> kinds,
                           FunctionRef<Result<void>(std::size_t kind)> read);

// An array of exactly `count` items (a tuple).
Result<void> read_tuple(ValueCursor& in, std::size_t count, std::string_view what, ItemReader read_item);
// An array of any length.
Result<void> read_array(ValueCursor& in, std::string_view what, ItemReader read_item);
// A map's entries, in the input's order.
Result<void> read_map(ValueCursor& in, std::string_view what, EntryReader read_entry);

// Whether the value at the cursor is null: then it is read, else the cursor stays
// before it.
Result<bool> skip_null(ValueCursor& in);

// The text of a string value; the view is valid only until the cursor reads on.
Result<std::string_view> read_text_view(ValueCursor& in);
Result<std::string> read_text(ValueCursor& in);
// A map key's text.
Result<std::string_view> key_text(ValueCursor& in, const ValueHead& key);
Result<bool> read_bool(ValueCursor& in);
Result<std::uint64_t> read_u64(ValueCursor& in);
Result<std::int64_t> read_i64(ValueCursor& in);

// From the canonical text; an integer or floating-point number is accepted in its place.
Result<Decimal> read_decimal(ValueCursor& in);
// "NaN" or a decimal as above.
Result<Number> read_number(ValueCursor& in);

// `message` placed at the value `at` (a container is read to its end to place it).
Error doc_error(ValueCursor& in, const ValueHead& at, std::string_view message);
// "invalid type: <what `found` is>, expected <expected>", placed at `found`.
Error wrong_type(ValueCursor& in, const ValueHead& found, std::string_view expected);
// `message` placed at the end of the value just read (the cursor stands there).
Error error_here(const ValueCursor& in, std::string_view message);

// A text leaf checked by `make` (a validating factory returning a std::expected whose
// error has text()), the validation error placed at the value.
template <class T, class Make>
Result<T> read_validated(ValueCursor& in, Make make) {
  const std::string_view text = VORELM_TRY(read_text_view(in));
  auto made = make(std::string(text));
  if (!made) return Unexpected(error_here(in, made.error().text()));
  return std::move(*made);
}

}  // namespace vorelm::persist
