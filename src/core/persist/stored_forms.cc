/*
 * Turns sealed parameters, compiled expressions and compiled conditions into MessagePack bytes and
 * back, where an absent value is stored as null and read back as an empty optional. Sealed
 * parameters also have a JSON form: a record whose one field "internal" holds the value or null.
 * Encoding writes through a format writer and then refuses output nested deeper than the format's
 * read limit. Decoding runs the reader through read_whole, which requires the input to end after
 * the value and, when the read fails, lets a syntax error anywhere in the input take precedence.
 */
#include "persist/stored_forms.h"

#include <array>

#include "codec/json_cursor.h"
#include "codec/msgpack_cursor.h"
#include "persist/format_writers.h"
#include "persist/shape_reader.h"
#include "persist/stored_values.h"

namespace vorelm::persist {

namespace {

template <class Writer>
Result<std::string> finish(Writer& writer, std::size_t limit) {
  // Output nested deeper than the limit is refused, because the reader could not read it back.
  if (writer.max_depth() > limit) return Unexpected(Error(too_deep_to_store_message(writer.max_depth(), limit)));
  return writer.take();
}

template <class Write>
Result<std::string> encode_msgpack(bool present, Write write) {
  MsgpackValueWriter writer;
  if (present) {
    write(writer);
  } else {
    // An absent value is written as null, which decode_msgpack's skip_null turns back into an
    // empty optional.
    writer.null();
  }
  return finish(writer, kMsgpackMaxDepth);
}

// The outermost value of the input read by `read`. An input that is not well formed
// reports that first, wherever it is, as a reader of the whole document would: a
// failing read looks over the whole input before it reports its own error.
template <class T, class Read>
Result<T> read_whole(ValueCursor& in, Read read) {
  const CursorMark start = in.mark();
  Result<T> value = read();
  if (value) {
    // Even after a successful read, the cursor's finish check still runs, and its error replaces
    // the value.
    VORELM_TRY(in.finish());
    return value;
  }
  // Foreign errors skip the well-formedness pass below.
  if (value.error().foreign() != nullptr) return value;
  // The whole value is skipped again from its start, so a syntax error or trailing input is
  // reported before the read's own error.
  in.seek(start);
  VORELM_TRY(in.skip());
  VORELM_TRY(in.finish());
  return value;
}

template <class T>
Result<std::optional<T>> decode_msgpack(std::string_view bytes, Result<T> (*reader)(ValueCursor&)) {
  MsgpackCursor in(bytes);
  return read_whole<std::optional<T>>(in, [&]() -> Result<std::optional<T>> {
    if (VORELM_TRY(skip_null(in))) return std::optional<T>();
    return std::optional<T>(VORELM_TRY(reader(in)));
  });
}

}  // namespace

std::string too_deep_to_store_message(std::size_t depth, std::size_t limit) {
  return "The value nests " + std::to_string(depth) + " levels deep, more than the " + std::to_string(limit) +
         " levels its stored form can be read back with";
}

Result<std::string> encode_sealed_state(const SealedParameters* sealed) {
  return encode_msgpack(sealed != nullptr, [&](types::ValueWriter& out) { write_value(out, *sealed); });
}

Result<std::optional<SealedParameters>> decode_sealed_state(std::string_view bytes) {
  return decode_msgpack<SealedParameters>(bytes, read_sealed_parameters);
}

Result<std::string> encode_expression_state(const CompiledExpression* compiled) {
  return encode_msgpack(compiled != nullptr, [&](types::ValueWriter& out) { write_value(out, *compiled); });
}

Result<std::optional<CompiledExpression>> decode_expression_state(std::string_view bytes) {
  return decode_msgpack<CompiledExpression>(bytes, read_compiled_expression);
}

Result<std::string> encode_condition_state(const CompiledCondition* compiled) {
  return encode_msgpack(compiled != nullptr, [&](types::ValueWriter& out) { write_value(out, *compiled); });
}

Result<std::optional<CompiledCondition>> decode_condition_state(std::string_view bytes) {
  return decode_msgpack<CompiledCondition>(bytes, read_compiled_condition);
}

Result<std::string> sealed_to_json(const SealedParameters* sealed) {
  JsonValueWriter writer;
  writer.begin_record(1);
  writer.field("internal");
  if (sealed != nullptr) {
    write_value(writer, *sealed);
  } else {
    writer.null();
  }
  writer.end_record();
  return finish(writer, kJsonMaxDepth);
}

Result<std::optional<SealedParameters>> sealed_from_json(std::string_view text) {
  static constexpr std::array<std::string_view, 1> kFields = {"internal"};
  JsonCursor in(text);
  return read_whole<std::optional<SealedParameters>>(in, [&]() -> Result<std::optional<SealedParameters>> {
    std::optional<SealedParameters> sealed;
    // With no required fields, both a missing "internal" and a null one give an empty optional.
    // read_record also accepts the array form.
    VORELM_TRY(read_record(in, RecordShape{"PySealedParameters", kFields, 0}, [&](std::size_t) -> Result<void> {
      if (VORELM_TRY(skip_null(in))) {
        sealed.reset();
        return {};
      }
      sealed = VORELM_TRY(read_sealed_parameters(in));
      return {};
    }));
    return sealed;
  });
}

}  // namespace vorelm::persist
