/*
 * Implements the shape readers over a DocValue: each checks the value's kind and size against what
 * the caller expects and returns either pointers into the document or an Error placed at the
 * offending value through error_at. read_record and read_variant handle structure; the scalar
 * readers below are applied by callers to the slots and payloads those return. Message texts come
 * from the codec helpers, and MessagePack input gets its own wording for range and union-length
 * faults. Every returned pointer borrows from the value passed in, so the document must outlive
 * it.
 */
#include "persist/doc_reader.h"

#include <limits>

#include "codec/doc_error.h"
#include "codec/msgpack_marker.h"

namespace vorelm::persist {

namespace {

// The format recorded in the value's origin decides which message family an error uses.
bool from_msgpack(const DocValue& value) { return value.origin().format == SourceFormat::MessagePack; }

Error wrong_type(const DocValue& found, std::string_view expected) {
  return doc_error(found, invalid_type_message(found, expected));
}

Error out_of_range(const DocValue& found, std::string_view expected) {
  // MessagePack input gets that format's own range text instead of one naming the expected type.
  if (from_msgpack(found)) return doc_error(found, msgpack_out_of_range_message());
  return doc_error(found, invalid_value_message(found, expected));
}

// The phrases "struct <name>" and "enum <name>" name the expected shape in type and length errors.
std::string record_expectation(const RecordShape& shape) { return "struct " + std::string(shape.name); }

std::string union_expectation(std::string_view union_name) { return "enum " + std::string(union_name); }

}  // namespace

Error doc_error(const DocValue& value, std::string_view message) { return error_at(value, message); }

Result<std::vector<const DocValue*>> read_record(const DocValue& value, const RecordShape& shape) {
  // A slot left null marks an optional field that was absent.
  std::vector<const DocValue*> slots(shape.fields.size(), nullptr);
  if (const DocArray* items = value.as_array()) {
    // With 3 fields of which 2 are required, an array of 1 is told "with 2 elements" and an array
    // of 4 "with 3 elements".
    if (items->size() < shape.required || items->size() > shape.fields.size()) {
      // The nearest count accepted: the required fields, or all of them.
      const std::size_t count = items->size() < shape.required ? shape.required : shape.fields.size();
      std::string expected = record_expectation(shape) + " with " + std::to_string(count) +
                             (count == 1 ? " element" : " elements");
      return Unexpected(doc_error(value, invalid_length_message(items->size(), expected)));
    }
    // The array form is positional: item i fills field i, and optional fields beyond the array
    // stay null.
    for (std::size_t i = 0; i < items->size(); ++i) slots[i] = &(*items)[i];
    return slots;
  }
  const DocMap* entries = value.as_map();
  if (entries == nullptr) return Unexpected(wrong_type(value, record_expectation(shape)));
  for (const DocEntry& entry : *entries) {
    // fields.size() serves as the "names no field" mark.
    std::size_t index = shape.fields.size();
    if (const std::string* key = entry.key.as_string()) {
      for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (shape.fields[i] == *key) index = i;
      }
    } else if (const auto position = entry.key.to_u64()) {
      if (*position < shape.fields.size()) index = static_cast<std::size_t>(*position);
    } else {
      return Unexpected(wrong_type(entry.key, "field identifier"));
    }
    if (index == shape.fields.size()) continue;  // names no field: skipped
    // Named and positional keys share slots, so {"a":1, 0:2} with field 0 named a is refused as a
    // duplicate.
    if (slots[index] != nullptr) {
      return Unexpected(doc_error(entry.key, duplicate_field_message(shape.fields[index])));
    }
    slots[index] = &entry.value;
  }
  // Only the first `required` slots are checked; later ones may stay null.
  for (std::size_t i = 0; i < shape.required; ++i) {
    if (slots[i] == nullptr) return Unexpected(doc_error(value, missing_field_message(shape.fields[i])));
  }
  return slots;
}

Result<void> read_unit_record(const DocValue& value, std::string_view name) {
  // Null, an empty array and an empty map are the three accepted empty forms.
  if (value.is_null()) return {};
  if (const DocArray* items = value.as_array(); items != nullptr && items->empty()) return {};
  if (const DocMap* entries = value.as_map(); entries != nullptr && entries->empty()) return {};
  return Unexpected(wrong_type(value, "unit struct " + std::string(name)));
}

Result<VariantDoc> read_variant(const DocValue& value, std::string_view union_name,
                                std::span<const std::string_view> alternatives) {
  // Resolves a name or an index; shared by the map form and the bare forms below.
  auto by_key = [&](const DocValue& key) -> Result<std::size_t> {
    if (const std::string* name = key.as_string()) {
      for (std::size_t i = 0; i < alternatives.size(); ++i) {
        if (alternatives[i] == *name) return i;
      }
      return Unexpected(doc_error(key, unknown_variant_message(*name, alternatives)));
    }
    // Only the unsigned integer kind is taken as an index; with 3 alternatives, index 3 fails with
    // "variant index 0 <= i < 3".
    if (key.kind() == DocKind::UInt) {
      const std::uint64_t index = *key.get_if<std::uint64_t>();
      if (index < alternatives.size()) return static_cast<std::size_t>(index);
      return Unexpected(doc_error(key, invalid_value_message(key, "variant index 0 <= i < " +
                                                                      std::to_string(alternatives.size()))));
    }
    return Unexpected(wrong_type(key, "variant identifier"));
  };
  if (const DocMap* entries = value.as_map()) {
    // The map form needs exactly one entry: its key names the alternative and its value is the
    // payload.
    if (entries->size() != 1) {
      if (from_msgpack(value)) return Unexpected(doc_error(value, msgpack_union_length_message(entries->size())));
      return Unexpected(doc_error(value, invalid_length_message(entries->size(), "map with a single key")));
    }
    const std::size_t index = VORELM_TRY(by_key(entries->front().key));
    return VariantDoc{index, &entries->front().value};
  }
  // A bare name or index yields a null payload, which expect_payload then refuses for alternatives
  // that need one.
  if (value.as_string() != nullptr || value.kind() == DocKind::UInt) {
    const std::size_t index = VORELM_TRY(by_key(value));
    return VariantDoc{index, nullptr};
  }
  return Unexpected(wrong_type(value, union_expectation(union_name)));
}

Result<void> expect_no_payload(const DocValue&, const VariantDoc& variant, std::string_view alternative) {
  // An explicit null payload is accepted too, so {"Alt": null} reads like "Alt".
  if (variant.payload == nullptr || variant.payload->is_null()) return {};
  return Unexpected(wrong_type(*variant.payload, "unit variant " + std::string(alternative)));
}

Result<const DocValue*> expect_payload(const DocValue& at, const VariantDoc& variant, std::string_view alternative) {
  // Any payload that is present is returned, even a null document value; only the bare forms reach
  // the error.
  if (variant.payload != nullptr) return variant.payload;
  return Unexpected(doc_error(at, "invalid type: unit variant, expected variant " + std::string(alternative) +
                                      " with a payload"));
}

Result<const DocArray*> read_tuple(const DocValue& value, std::size_t count, std::string_view what) {
  const DocArray* items = value.as_array();
  if (items == nullptr) return Unexpected(wrong_type(value, "a tuple " + std::string(what)));
  // A tuple must match the count exactly, with no optional trailing items.
  if (items->size() != count) {
    return Unexpected(doc_error(value, invalid_length_message(items->size(), "a tuple " + std::string(what) +
                                                                                 " of " + std::to_string(count) +
                                                                                 " elements")));
  }
  return items;
}

Result<const DocArray*> read_array(const DocValue& value, std::string_view what) {
  const DocArray* items = value.as_array();
  if (items == nullptr) return Unexpected(wrong_type(value, "a sequence of " + std::string(what)));
  return items;
}

Result<const DocMap*> read_map(const DocValue& value, std::string_view what) {
  const DocMap* entries = value.as_map();
  if (entries == nullptr) return Unexpected(wrong_type(value, "a map of " + std::string(what)));
  return entries;
}

Result<std::string> read_text(const DocValue& value) {
  if (const std::string* text = value.as_string()) return *text;
  return Unexpected(wrong_type(value, "a string"));
}

Result<bool> read_bool(const DocValue& value) {
  if (const bool* flag = value.as_bool()) return *flag;
  return Unexpected(wrong_type(value, "a boolean"));
}

Result<std::uint64_t> read_u64(const DocValue& value) {
  // Checking integer kind first makes a float or string a type error, while an integer that to_u64
  // cannot represent is a range error.
  if (!value.is_integer()) return Unexpected(wrong_type(value, "u64"));
  if (const auto number = value.to_u64()) return *number;
  return Unexpected(out_of_range(value, "u64"));
}

Result<std::int64_t> read_i64(const DocValue& value) {
  if (!value.is_integer()) return Unexpected(wrong_type(value, "i64"));
  if (const auto number = value.to_i64()) return *number;
  return Unexpected(out_of_range(value, "i64"));
}

Result<Decimal> read_decimal(const DocValue& value) {
  switch (value.kind()) {
    case DocKind::String: {
      // A string that fails to parse is reported as a bad value, not a bad type.
      auto decimal = Decimal::from_text(*value.as_string());
      if (!decimal) return Unexpected(doc_error(value, invalid_value_message(value, "a decimal")));
      return *decimal;
    }
    case DocKind::Int: return Decimal::from_int64(*value.get_if<std::int64_t>());
    case DocKind::UInt: {
      const std::uint64_t number = *value.get_if<std::uint64_t>();
      // When from_parts yields nothing, the break leads to the type error after the switch.
      if (auto decimal = Decimal::from_parts(number, 0, false)) return *decimal;
      break;
    }
    case DocKind::Float: {
      if (auto decimal = Decimal::from_double(*value.get_if<double>())) return *decimal;
      return Unexpected(doc_error(value, invalid_value_message(value, "a decimal")));
    }
    default: break;
  }
  return Unexpected(wrong_type(value, "a decimal"));
}

Result<Number> read_number(const DocValue& value) {
  // The exact text "NaN" is tested before decimal parsing; every other string goes to
  // read_decimal.
  if (const std::string* text = value.as_string(); text != nullptr && *text == "NaN") return Number::nan();
  return Number::normal(VORELM_TRY(read_decimal(value)));
}

}  // namespace vorelm::persist
