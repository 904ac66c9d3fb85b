/*
 * Reads stored values straight from a ValueCursor in fixed shapes: records, unions, externally
 * tagged kinds, tuples, arrays, maps and scalars. Each reader takes a value head with in.next,
 * checks its kind and walks any container with next_item, handing each item or field to a caller's
 * callback that must consume exactly that value. MessagePack heads carry their item count, so
 * length checks come before any item; JSON gives the count only at the end, so a failed read first
 * recounts the container from head.start with count_items, and the length error wins. Records try
 * a single pass in the input's order and fall back to read_record_in_order when that pass cannot
 * settle the result.
 */
#include "persist/shape_reader.h"

#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include "codec/doc_error.h"
#include "codec/msgpack_marker.h"

namespace vorelm::persist {

namespace {

// MessagePack heads carry their item count in head.remaining, and its errors carry no position, so
// several readers branch on this.
bool from_msgpack(const ValueCursor& in) { return in.format() == SourceFormat::MessagePack; }

// An error that comes from outside the input (Ctrl-C): it ends the read as it is,
// with no looking again for an error the input would report first.
bool is_final(const Error& error) { return error.foreign() != nullptr; }

// The value `at` as a document value for the message helpers, placed at its end.
DocValue placed(ValueCursor& in, ValueHead at) {
  // A container head not yet read to its end is read again from its start, so the snapshot spans
  // the whole value. This moves the cursor, so it is used in this file only on the way to
  // returning an error.
  if (at.is_container() && !at.ended) {
    in.seek(at.start);
    // A container that does not read to its end is a syntax error, which the caller of
    // the outermost reader reports in place of this one.
    if (in.skip()) {
      at.end = in.here();
      at.ended = true;
    }
  }
  return document_snapshot(in, at);
}

Error out_of_range(ValueCursor& in, const ValueHead& found, std::string_view expected) {
  // A MessagePack error carries no position, so the message is returned without placing it at the
  // value.
  if (from_msgpack(in)) return Error(msgpack_out_of_range_message());
  const DocValue value = placed(in, found);
  return error_at(value, invalid_value_message(value, expected));
}

std::string record_expectation(const RecordShape& shape) { return "struct " + std::string(shape.name); }

// Example: with required 2 and 4 fields, a found count of 1 reports "with 2 elements" and a count
// of 5 reports "with 4 elements". Counts in between are accepted and never reach here.
Error record_length_error(ValueCursor& in, const ValueHead& items, std::uint64_t found, const RecordShape& shape) {
  // The nearest count accepted: the required fields, or all of them.
  const std::size_t count = found < shape.required ? shape.required : shape.fields.size();
  const std::string expected =
      record_expectation(shape) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
  return doc_error(in, items, invalid_length_message(static_cast<std::size_t>(found), expected));
}

// The items of an array opened at `head`, read by `read_item` while `fits(count)` says
// how many are accepted. MessagePack states the count up front, so it is checked first;
// JSON tells it only at the end, so a failure inside is reported only when the count
// turns out to be accepted.
template <class Fits, class LengthError>
Result<void> read_counted_items(ValueCursor& in, ValueHead& head, std::size_t most, Fits fits,
                                LengthError length_error, ItemReader read_item) {
  // The count is known from the head, so an unacceptable length is reported before any item is
  // read.
  if (from_msgpack(in)) {
    if (!fits(head.remaining)) return Unexpected(length_error(head.remaining));
    for (std::size_t i = 0; VORELM_TRY(in.next_item(head)); ++i) VORELM_TRY(read_item(i));
    return {};
  }
  std::size_t read = 0;
  Result<void> outcome;
  bool too_many = false;
  while (VORELM_TRY(in.next_item(head))) {
    // `most` is the largest count `fits` accepts, so one more item already means a length error.
    // Reading stops there, and the real count is taken below.
    if (read == most) {
      too_many = true;
      break;
    }
    outcome = read_item(read);
    if (!outcome) break;
    ++read;
  }
  if (outcome && !too_many) {
    if (fits(read)) return {};
    return Unexpected(length_error(read));
  }
  // A foreign error, such as an interruption, is returned as it is, without recounting the array.
  if (!outcome && is_final(outcome.error())) return outcome;
  // Example: a tuple of 2 given as [1,"x",3], where item 1 fails. The recount finds 3, so the
  // length error is reported in place of the item's error.
  const std::uint64_t count = VORELM_TRY(in.count_items(head.start, head));
  if (!fits(count)) return Unexpected(length_error(count));
  return outcome;
}

// The one entry of a map opened at `head`, read by `read_entry` (key, then value).
// The entry count is checked first, as above.
template <class LengthError>
Result<void> read_single_entry(ValueCursor& in, ValueHead& head, LengthError length_error,
                               FunctionRef<Result<void>()> read_entry) {
  if (from_msgpack(in)) {
    // Only a map with exactly one entry reaches read_entry. The entry is then read, and the last
    // next_item steps past the map's end.
    if (head.remaining != 1) return Unexpected(length_error(head.remaining));
    VORELM_TRY(in.next_item(head));
    VORELM_TRY(read_entry());
    VORELM_TRY(in.next_item(head));
    return {};
  }
  // An empty JSON map is reported as a length error of 0.
  if (!VORELM_TRY(in.next_item(head))) return Unexpected(length_error(0));
  Result<void> outcome = read_entry();
  // The entry read well and no second entry follows, so the map is done. A further entry falls
  // through to the recount, which then finds more than one.
  if (outcome && !VORELM_TRY(in.next_item(head))) return {};
  if (!outcome && is_final(outcome.error())) return outcome;
  const std::uint64_t count = VORELM_TRY(in.count_items(head.start, head));
  if (count != 1) return Unexpected(length_error(count));
  return outcome;
}

// Names met in stored forms are short and differ mostly in length or first letter:
// those are tested first, and a name of 4 to 16 bytes is then compared as two
// overlapping words, which settles nearly every comparison without a call.
bool same_name(std::string_view a, std::string_view b) {
  const std::size_t size = a.size();
  if (size != b.size()) return false;
  // Returns early for empty names, because the a[0] test below needs at least one byte.
  if (size == 0) return true;
  if (a[0] != b[0]) return false;
  // memcpy loads the bytes as a whole word with no alignment requirement. Only equality is tested,
  // so byte order does not matter.
  const auto word_at = [](std::string_view text, std::size_t at, auto width) {
    decltype(width) word;
    std::memcpy(&word, text.data() + at, sizeof word);
    return word;
  };
  // Example: for 10 bytes the words cover bytes 0–7 and 2–9. Together they overlap to cover every
  // byte, so both equal means the names are equal.
  if (size >= 8 && size <= 16) {
    return word_at(a, 0, std::uint64_t{}) == word_at(b, 0, std::uint64_t{}) &&
           word_at(a, size - 8, std::uint64_t{}) == word_at(b, size - 8, std::uint64_t{});
  }
  // For 5 bytes the words cover bytes 0–3 and 1–4.
  if (size >= 4 && size < 8) {
    return word_at(a, 0, std::uint32_t{}) == word_at(b, 0, std::uint32_t{}) &&
           word_at(a, size - 4, std::uint32_t{}) == word_at(b, size - 4, std::uint32_t{});
  }
  return a == b;
}

// These are the two largest size_t values, which no field index can reach. kMostFields is the
// width of the bitmasks and of the `values` array, and read_record refuses larger shapes.
inline constexpr std::size_t kNoField = static_cast<std::size_t>(-1);
inline constexpr std::size_t kNotAFieldKey = static_cast<std::size_t>(-2);
inline constexpr std::size_t kMostFields = 8;

// The field a record key names: kNoField for none, kNotAFieldKey for a key that is
// neither a text nor an unsigned integer. (A plain number: an optional returned here
// costs a stall on every key.)
std::size_t field_of_key(const ValueHead& key, const RecordShape& shape) {
  if (key.kind == DocKind::String) {
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      if (same_name(shape.fields[i], key.text)) return i;
    }
    return kNoField;
  }
  if (key.kind == DocKind::UInt) {
    // Example: with 3 fields, key 2 names field 2, and key 3 gives kNoField, so that entry is
    // skipped like an unknown name.
    return key.unsigned_value < shape.fields.size() ? static_cast<std::size_t>(key.unsigned_value) : kNoField;
  }
  return kNotAFieldKey;
}

// The record map that starts at `start`, read again in the order a reader of the whole
// document reads it: every key first (type, repetition, then the missing fields), then
// the values in declaration order. Fields already read are not read again, and the one
// whose failure led here reports `failure`.
Result<void> read_record_in_order(ValueCursor& in, const CursorMark& start, const RecordShape& shape,
                                  FieldReader read_field, std::uint32_t already_read, std::size_t failed,
                                  const std::optional<Error>& failure) {
  // Goes back to the map's start and reads its head again, so next_item walks every entry from the
  // first.
  in.seek(start);
  ValueHead map;
  VORELM_TRY(in.next(map));
  std::array<std::optional<CursorMark>, kMostFields> values;
  while (VORELM_TRY(in.next_item(map))) {
    ValueHead key;
    VORELM_TRY(in.next(key));
    const std::size_t index = field_of_key(key, shape);
    // A key that cannot name a field is reported before any duplicate, missing field or value
    // error.
    if (index == kNotAFieldKey) return Unexpected(wrong_type(in, key, "field identifier"));
    if (index != kNoField && values[index]) {
      return Unexpected(doc_error(in, key, duplicate_field_message(shape.fields[index])));
    }
    // The mark taken after the key points at the field's value, which is only skipped for now.
    if (index != kNoField) values[index] = in.mark();
    VORELM_TRY(in.skip());
  }
  // Missing required fields are reported before any field value is read.
  for (std::size_t i = 0; i < shape.required; ++i) {
    if (!values[i]) return Unexpected(doc_error(in, map, missing_field_message(shape.fields[i])));
  }
  // The end of the map is remembered, because reading the values below seeks back into it.
  const CursorMark end = in.mark();
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    // Fields already read in the first pass are not read again, so each reader stores each field
    // at most once.
    if (!values[i] || (already_read & (1u << i)) != 0) continue;
    // Every lower-numbered field has been read without error by now, so the error stored from the
    // first pass is the one a whole-document reader would meet first.
    if (i == failed && failure) return Unexpected(*failure);
    in.seek(*values[i]);
    VORELM_TRY(read_field(i));
  }
  // Leaves the cursor just past the map, as a single-pass read would.
  in.seek(end);
  return {};
}

}  // namespace

Error doc_error(ValueCursor& in, const ValueHead& at, std::string_view message) {
  return error_at(placed(in, at), message);
}

Error wrong_type(ValueCursor& in, const ValueHead& found, std::string_view expected) {
  const DocValue value = placed(in, found);
  return error_at(value, invalid_type_message(value, expected));
}

Error error_here(const ValueCursor& in, std::string_view message) {
  DocOrigin origin;
  origin.format = in.format();
  origin.end = in.here();
  return Error(std::string(message) + position_suffix(origin));
}

Result<void> read_record(ValueCursor& in, const RecordShape& shape, FieldReader read_field) {
  // The `seen` and `already_read` bitmasks and the `values` array hold one slot per field, up to
  // kMostFields.
  if (shape.fields.size() > kMostFields) internal_failure("A stored record has more fields than its reader holds");
  ValueHead head;
  VORELM_TRY(in.next(head));
  // The array form is positional: item i is field i, and any count from `required` to the number
  // of fields is accepted.
  if (head.kind == DocKind::Array) {
    return read_counted_items(
        in, head, shape.fields.size(),
        [&](std::uint64_t count) { return count >= shape.required && count <= shape.fields.size(); },
        [&](std::uint64_t count) { return record_length_error(in, head, count, shape); }, read_field);
  }
  if (head.kind != DocKind::Map) return Unexpected(wrong_type(in, head, record_expectation(shape)));
  // In the input's order while nothing is wrong; in declaration order once anything is.
  std::uint32_t seen = 0;
  std::uint32_t already_read = 0;
  std::size_t failed = kNoField;
  std::optional<Error> failure;
  bool in_order = true;
  while (VORELM_TRY(in.next_item(head))) {
    ValueHead key;
    VORELM_TRY(in.next(key));
    const std::size_t index = field_of_key(key, shape);
    // A non-field key or a repeated field ends the first pass, and the fallback reports it at its
    // place in the error order.
    if (index == kNotAFieldKey || (index != kNoField && (seen & (1u << index)) != 0)) {
      in_order = false;
      break;
    }
    if (index == kNoField) {
      VORELM_TRY(in.skip());
      continue;
    }
    seen |= 1u << index;
    Result<void> outcome = read_field(index);
    if (!outcome) {
      // A foreign error ends the read at once. Any other failure is kept, because a missing field
      // or a later bad key may have to be reported first.
      if (is_final(outcome.error())) return outcome;
      failed = index;
      failure = std::move(outcome).error();
      in_order = false;
      break;
    }
    already_read |= 1u << index;
  }
  // Example: required 3 gives the mask 0b111.
  const std::uint32_t required = (1u << shape.required) - 1;
  if (in_order && (seen & required) == required) return {};
  // Example: fields {a,b}, input {"b":"bad","a":1}. The first pass fails on b; the fallback then
  // reads a first, and reports b's stored error.
  return read_record_in_order(in, head.start, shape, read_field, already_read, failed, failure);
}

Result<void> read_unit_record(ValueCursor& in, std::string_view name) {
  ValueHead head;
  VORELM_TRY(in.next(head));
  if (head.kind == DocKind::Null) return {};
  // A container counts as a unit only when it has no items. A non-empty one falls through to
  // wrong_type, which reads it to its end for placement.
  if (head.is_container() && !VORELM_TRY(in.next_item(head))) return {};
  return Unexpected(wrong_type(in, head, "unit struct " + std::string(name)));
}

namespace {

Result<std::size_t> variant_index(ValueCursor& in, const ValueHead& key, std::span<const std::string_view> alternatives) {
  if (key.kind == DocKind::String) {
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      if (same_name(alternatives[i], key.text)) return i;
    }
    return Unexpected(doc_error(in, key, unknown_variant_message(key.text, alternatives)));
  }
  if (key.kind == DocKind::UInt) {
    // Example: with 3 alternatives, index 2 is accepted, and index 3 reports "variant index 0 <= i
    // < 3".
    if (key.unsigned_value < alternatives.size()) return static_cast<std::size_t>(key.unsigned_value);
    const DocValue value = placed(in, key);
    return Unexpected(
        error_at(value, invalid_value_message(value, "variant index 0 <= i < " + std::to_string(alternatives.size()))));
  }
  return Unexpected(wrong_type(in, key, "variant identifier"));
}

}  // namespace

namespace {

Error union_length_error(ValueCursor& in, const ValueHead& map, std::uint64_t count) {
  const auto found = static_cast<std::size_t>(count);
  if (from_msgpack(in)) return Error(msgpack_union_length_message(found));
  return doc_error(in, map, invalid_length_message(found, "map with a single key"));
}

// A JSON union map whose entry (or the reading of it) failed: the entry count is checked
// first, as a reader of the whole document does.
Result<void> recount_union(ValueCursor& in, OpenUnion& opened, const Error& failure) {
  // Foreign errors skip the recount. Otherwise a map that does not have exactly one entry reports
  // that in place of `failure`.
  if (is_final(failure)) return Unexpected(failure);
  const std::uint64_t count = VORELM_TRY(in.count_items(opened.head.start, opened.head));
  if (count != 1) return Unexpected(union_length_error(in, opened.head, count));
  return Unexpected(failure);
}

}  // namespace

Result<void> open_union(ValueCursor& in, OpenUnion& opened, std::string_view union_name,
                        std::span<const std::string_view> alternatives) {
  ValueHead& head = opened.head;
  VORELM_TRY(in.next(head));
  if (head.kind == DocKind::String || head.kind == DocKind::UInt) {
    opened.index = VORELM_TRY(variant_index(in, head, alternatives));
    // `at` points into `opened`, so `opened` must stay in place until the payload has been read.
    opened.payload = VariantPayload{false, &head};
    return {};
  }
  if (head.kind != DocKind::Map) return Unexpected(wrong_type(in, head, "enum " + std::string(union_name)));
  // MessagePack gives the entry count here, so the count is checked before the key.
  if (from_msgpack(in) && head.remaining != 1) return Unexpected(union_length_error(in, head, head.remaining));
  if (!VORELM_TRY(in.next_item(head))) return Unexpected(union_length_error(in, head, 0));
  ValueHead key;
  VORELM_TRY(in.next(key));
  auto index = variant_index(in, key, alternatives);
  if (!index) {
    // The MessagePack count was already checked, so the key's error stands. JSON must recount
    // first.
    if (from_msgpack(in)) return Unexpected(std::move(index).error());
    return recount_union(in, opened, index.error());
  }
  opened.index = *index;
  // The key is consumed, so the payload value is now at the cursor.
  opened.payload = VariantPayload{true, &head};
  return {};
}

Result<void> close_union(ValueCursor& in, OpenUnion& opened, const Error* failure) {
  // A bare name or index has no map to close.
  if (!opened.payload.present) {
    if (failure) return Unexpected(*failure);
    return {};
  }
  if (from_msgpack(in)) {
    if (failure) return Unexpected(*failure);
    // The count was checked at open, so this only steps past the map's end.
    VORELM_TRY(in.next_item(opened.head));
    return {};
  }
  if (failure) return recount_union(in, opened, *failure);
  // No second entry follows, so the union is complete. Otherwise the extra entries are counted for
  // the message.
  if (!VORELM_TRY(in.next_item(opened.head))) return {};
  const std::uint64_t count = VORELM_TRY(in.count_items(opened.head.start, opened.head));
  return Unexpected(union_length_error(in, opened.head, count));
}

Result<void> read_variant(ValueCursor& in, std::string_view union_name, std::span<const std::string_view> alternatives,
                          AlternativeReader read) {
  OpenUnion opened;
  VORELM_TRY(open_union(in, opened, union_name, alternatives));
  const Result<void> outcome = read(opened.index, opened.payload);
  // The payload's error, if any, goes through close_union, which may replace it with a length
  // error.
  return close_union(in, opened, outcome ? nullptr : &outcome.error());
}

Result<void> expect_no_payload(ValueCursor& in, const VariantPayload& payload, std::string_view alternative) {
  // A bare name has no payload to check. A map entry's value must be null.
  if (!payload.present) return {};
  ValueHead value;
  VORELM_TRY(in.next(value));
  if (value.kind == DocKind::Null) return {};
  return Unexpected(wrong_type(in, value, "unit variant " + std::string(alternative)));
}

Result<void> expect_payload(ValueCursor& in, const VariantPayload& payload, std::string_view alternative) {
  if (payload.present) return {};
  // The error is placed at the bare name or index that came without a payload.
  return Unexpected(doc_error(in, *payload.at,
                              "invalid type: unit variant, expected variant " + std::string(alternative) +
                                  " with a payload"));
}

Result<void> read_kind_tag(ValueCursor& in, std::string_view interface, std::span<const std::string_view> kinds,
                           FunctionRef<Result<void>(std::size_t kind)> read) {
  const std::string expected = "externally tagged dyn " + std::string(interface);
  ValueHead head;
  VORELM_TRY(in.next(head));
  if (head.kind != DocKind::Map) return Unexpected(wrong_type(in, head, expected));
  const auto length_error = [&](std::uint64_t count) {
    return doc_error(in, head, invalid_length_message(static_cast<std::size_t>(count), expected));
  };
  return read_single_entry(in, head, length_error, [&]() -> Result<void> {
    ValueHead key;
    VORELM_TRY(in.next(key));
    // Unlike union keys, a kind key must be a name. An integer index is refused.
    if (key.kind != DocKind::String) return Unexpected(wrong_type(in, key, "a kind name"));
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (same_name(kinds[i], key.text)) return read(i);
    }
    return Unexpected(doc_error(in, key, unknown_variant_message(key.text, kinds)));
  });
}

Result<void> read_tuple(ValueCursor& in, std::size_t count, std::string_view what, ItemReader read_item) {
  ValueHead head;
  VORELM_TRY(in.next(head));
  if (head.kind != DocKind::Array) return Unexpected(wrong_type(in, head, "a tuple " + std::string(what)));
  const auto length_error = [&](std::uint64_t found) {
    return doc_error(in, head,
                     invalid_length_message(static_cast<std::size_t>(found), "a tuple " + std::string(what) + " of " +
                                                                                 std::to_string(count) + " elements"));
  };
  // `most` equals `count`, so reading stops at one item past the tuple's length.
  return read_counted_items(
      in, head, count, [&](std::uint64_t found) { return found == count; }, length_error, read_item);
}

Result<void> read_array(ValueCursor& in, std::string_view what, ItemReader read_item) {
  ValueHead head;
  VORELM_TRY(in.next(head));
  if (head.kind != DocKind::Array) return Unexpected(wrong_type(in, head, "a sequence of " + std::string(what)));
  // There is no length check here. Each item callback must consume exactly its item.
  for (std::size_t i = 0; VORELM_TRY(in.next_item(head)); ++i) VORELM_TRY(read_item(i));
  return {};
}

Result<void> read_map(ValueCursor& in, std::string_view what, EntryReader read_entry) {
  ValueHead head;
  VORELM_TRY(in.next(head));
  if (head.kind != DocKind::Map) return Unexpected(wrong_type(in, head, "a map of " + std::string(what)));
  while (VORELM_TRY(in.next_item(head))) {
    ValueHead key;
    VORELM_TRY(in.next(key));
    // read_entry must consume the entry's value before the next key is read.
    VORELM_TRY(read_entry(key));
  }
  return {};
}

Result<bool> skip_null(ValueCursor& in) {
  const CursorMark start = in.mark();
  ValueHead head;
  VORELM_TRY(in.next(head));
  if (head.kind == DocKind::Null) return true;
  // The cursor goes back before the non-null value, so the next reader reads it whole.
  in.seek(start);
  return false;
}

Result<std::string_view> read_text_view(ValueCursor& in) {
  ValueHead head;
  VORELM_TRY(in.next(head));
  return key_text(in, head);
}

Result<std::string> read_text(ValueCursor& in) { return std::string(VORELM_TRY(read_text_view(in))); }

Result<std::string_view> key_text(ValueCursor& in, const ValueHead& key) {
  if (key.kind == DocKind::String) return key.text;
  return Unexpected(wrong_type(in, key, "a string"));
}

Result<bool> read_bool(ValueCursor& in) {
  ValueHead head;
  VORELM_TRY(in.next(head));
  if (head.kind == DocKind::Bool) return head.flag;
  return Unexpected(wrong_type(in, head, "a boolean"));
}

Result<std::uint64_t> read_u64(ValueCursor& in) {
  ValueHead head;
  VORELM_TRY(in.next(head));
  if (head.kind == DocKind::UInt) return head.unsigned_value;
  // An Int head is reported as out of range for u64, not as a wrong type.
  if (head.kind == DocKind::Int) return Unexpected(out_of_range(in, head, "u64"));
  return Unexpected(wrong_type(in, head, "u64"));
}

Result<std::int64_t> read_i64(ValueCursor& in) {
  ValueHead head;
  VORELM_TRY(in.next(head));
  if (head.kind == DocKind::Int) return head.negative;
  if (head.kind == DocKind::UInt) {
    // Example: 2^63 exceeds the i64 maximum, so it reports out of range.
    if (head.unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(head.unsigned_value);
    }
    return Unexpected(out_of_range(in, head, "i64"));
  }
  return Unexpected(wrong_type(in, head, "i64"));
}

namespace {

Result<Decimal> decimal_of(ValueCursor& in, const ValueHead& head) {
  const auto invalid = [&] {
    const DocValue value = placed(in, head);
    return Unexpected(error_at(value, invalid_value_message(value, "a decimal")));
  };
  switch (head.kind) {
    case DocKind::String: {
      auto decimal = Decimal::from_text(head.text);
      if (!decimal) return invalid();
      return *decimal;
    }
    case DocKind::Int: return Decimal::from_int64(head.negative);
    case DocKind::UInt:
      if (auto decimal = Decimal::from_parts(head.unsigned_value, 0, false)) return *decimal;
      break;
    case DocKind::Float: {
      // A floating-point value that Decimal cannot hold is an invalid value, not a wrong type.
      if (auto decimal = Decimal::from_double(head.floating)) return *decimal;
      return invalid();
    }
    default: break;
  }
  return Unexpected(wrong_type(in, head, "a decimal"));
}

}  // namespace

Result<Decimal> read_decimal(ValueCursor& in) {
  ValueHead head;
  VORELM_TRY(in.next(head));
  return decimal_of(in, head);
}

Result<Number> read_number(ValueCursor& in) {
  ValueHead head;
  VORELM_TRY(in.next(head));
  // The text "NaN" is tested before decimal parsing, so it never reaches Decimal::from_text.
  if (head.kind == DocKind::String && head.text == "NaN") return Number::nan();
  return Number::normal(VORELM_TRY(decimal_of(in, head)));
}

}  // namespace vorelm::persist
