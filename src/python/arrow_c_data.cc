/*
 * Imports Arrow data from Python objects that expose the Arrow C data interface, either as a
 * stream of batches or as a single array. The result is an ArrowData that owns the schema and
 * every array until it is destroyed. Formats are parsed into ArrowType values, and checked_chunk
 * validates each incoming array against its column type before its buffers are recorded as
 * ArrowChunk pieces. adopt_schema must run before adopt_array, which reads the columns and the
 * table flag that the schema set. arrow_keeper wraps shared ownership in a capsule so Python
 * objects can keep the data alive.
 */
#include "arrow_c_data.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

#include "conversions.h"
#include "module_state.h"
#include "python_error.h"

namespace vorelm {

namespace {

// ---- messages ------------------------------------------------------------------------------

constexpr const char* kSchemaCapsule = "arrow_schema";
constexpr const char* kArrayCapsule = "arrow_array";
constexpr const char* kStreamCapsule = "arrow_array_stream";

// The message for data that breaks the interface's layout rules; a dictionary column gets its own
// message instead.
std::string hostile_message(std::string_view what, std::string_view fault) {
  return std::string(what) + ": the Arrow data handed over is malformed: " + std::string(fault);
}

std::string capsule_message(std::string_view what, std::string_view method) {
  return std::string(what) + ": " + std::string(method) + "() did not return the PyCapsules of the Arrow C data interface";
}

// The producer's own error text, when get_last_error returns one, is appended after the code.
std::string stream_error_message(std::string_view what, int code, const char* detail) {
  return std::string(what) + ": reading the Arrow stream failed (error " + std::to_string(code) + ")" +
         (detail != nullptr ? std::string(": ") + detail : std::string());
}

std::string dictionary_message(std::string_view what, std::string_view column) {
  return std::string(what) + ": column '" + std::string(column) +
         "' is dictionary-encoded; decode it first (for example with .cast() to its value type)";
}

// Every layout problem in the handed-over data surfaces as a Python ValueError.
Error malformed(std::string_view what, std::string_view fault) {
  return python_error(PyExc_ValueError, hostile_message(what, fault));
}

// ---- formats -------------------------------------------------------------------------------

bool parse_int(std::string_view text, int32_t& out) {
  // The whole text must be a number: "12x" fails, the empty text fails, and so does a value
  // outside the int32 range.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// For "d:10,2" this sets precision 10, scale 2 and the default width 128, giving Decimal128;
// "d:38,4,256" gives Decimal256. An unparsable part, or a width other than 128 or 256, returns the
// type with only its format set, so its kind stays at ArrowType's default.
ArrowType decimal_type(std::string_view format) {
  // "d:precision,scale[,bitwidth]"
  ArrowType type;
  type.format = std::string(format);
  std::string_view rest = format.substr(2);
  const size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return type;
  std::string_view precision = rest.substr(0, comma);
  rest = rest.substr(comma + 1);
  const size_t second = rest.find(',');
  // With no second comma, substr(0, npos) takes all the rest as the scale.
  std::string_view scale = rest.substr(0, second);
  int32_t width = 128;
  if (second != std::string_view::npos && !parse_int(rest.substr(second + 1), width)) return type;
  if (!parse_int(precision, type.precision) || !parse_int(scale, type.scale)) return type;
  if (width == 128) type.kind = ArrowKind::Decimal128;
  if (width == 256) type.kind = ArrowKind::Decimal256;
  return type;
}

// ---- checks --------------------------------------------------------------------------------

size_t expected_buffers(const ArrowType& type) {
  // A struct array carries only its validity buffer; a fixed-width primitive carries validity and
  // data.
  if (type.kind == ArrowKind::Struct) return 1;
  return 2;  // validity and data
}

// True when both values are non-negative and a + b cannot overflow int64.
bool fits(int64_t a, int64_t b) { return a >= 0 && b >= 0 && a <= std::numeric_limits<int64_t>::max() - b; }

// The elements from `offset` to `offset + length`, `width` bytes each, must be addressable.
bool addressable(int64_t offset, int64_t length, int64_t width) {
  if (!fits(offset, length)) return false;
  const int64_t end = offset + length;
  // Keeps end * width * 8 within int64, so later arithmetic on bit or byte positions cannot
  // overflow. A width of 0, for struct and unread kinds, needs no byte range.
  return width == 0 || end <= std::numeric_limits<int64_t>::max() / 8 / width;
}

// Counts cleared validity bits one by one; with no bitmap, every element is valid.
int64_t count_nulls(const ArrowChunk& chunk) {
  if (chunk.validity == nullptr) return 0;
  int64_t nulls = 0;
  for (int64_t i = 0; i < chunk.length; ++i) nulls += chunk.is_valid(i) ? 0 : 1;
  return nulls;
}

// Checks one array of `type` read from element `parent_offset` over `parent_length`
// elements (a struct's child is read at its parent's offset), and returns its piece.
Result<ArrowChunk> checked_chunk(const ArrowArray& array, const ArrowType& type, int64_t parent_offset,
                                 int64_t parent_length, std::string_view what) {
  // Under the interface, a null release callback marks a struct that was already released.
  if (array.release == nullptr) return Unexpected(malformed(what, "an array was already released"));
  if (array.length < 0 || array.offset < 0) return Unexpected(malformed(what, "negative length or offset"));
  // The array must cover the parent's window: for a parent at offset 3 with length 5, the array
  // needs a length of at least 8.
  if (!fits(parent_offset, parent_length) || parent_offset + parent_length > array.length) {
    return Unexpected(malformed(what, "a column is shorter than its table"));
  }
  // -1 is the interface's marker for an unknown null count.
  if (array.null_count < -1 || array.null_count > array.length) {
    return Unexpected(malformed(what, "a null count outside the array's length"));
  }
  if (array.n_buffers != static_cast<int64_t>(expected_buffers(type)) || array.buffers == nullptr) {
    return Unexpected(malformed(what, "a " + type.describe() + " array with " + std::to_string(array.n_buffers) +
                                          " buffers"));
  }
  if (array.dictionary != nullptr) return Unexpected(malformed(what, "a dictionary on an array whose type has none"));
  const int64_t width = type.byte_width();
  // fits(array.offset, parent_offset) guards the sum stored in chunk.offset below.
  if (!addressable(array.offset, array.length, width) || !fits(array.offset, parent_offset)) {
    return Unexpected(malformed(what, "an offset and length beyond any buffer"));
  }
  ArrowChunk chunk{};
  // A child's elements are read at its own offset plus the parent's, since a struct's offset
  // applies to its children as well.
  chunk.offset = array.offset + parent_offset;
  chunk.length = parent_length;
  chunk.validity = static_cast<const uint8_t*>(array.buffers[0]);
  chunk.data = array.n_buffers > 1 ? static_cast<const uint8_t*>(array.buffers[1]) : nullptr;
  const bool whole = parent_offset == 0 && parent_length == array.length;
  // A missing bitmap is allowed only when the count is zero or unknown, or when the array is
  // empty.
  if (chunk.validity == nullptr && array.null_count != 0 && array.null_count != -1 && array.length > 0) {
    return Unexpected(malformed(what, "nulls counted but no validity bitmap"));
  }
  if (width > 0 && chunk.length > 0 && chunk.data == nullptr) return Unexpected(malformed(what, "a missing data buffer"));
  // The producer's count is reused only when the chunk spans the whole array and a bitmap exists.
  // A window into the array, say from parent offset 2 of a 10-row child, is recounted from the
  // bitmap.
  chunk.null_count = whole && array.null_count >= 0 && chunk.validity != nullptr ? array.null_count : count_nulls(chunk);
  if (chunk.validity == nullptr) chunk.null_count = 0;
  return chunk;
}

}  // namespace

// ---- types ---------------------------------------------------------------------------------

int64_t ArrowType::byte_width() const {
  // Bytes per element in the data buffer; 0 marks the kinds whose data buffer is not read by fixed
  // width.
  switch (kind) {
    case ArrowKind::Int8: case ArrowKind::UInt8: return 1;
    case ArrowKind::Int16: case ArrowKind::UInt16: return 2;
    case ArrowKind::Int32: case ArrowKind::UInt32: case ArrowKind::Float32: case ArrowKind::Date32: return 4;
    case ArrowKind::Int64: case ArrowKind::UInt64: case ArrowKind::Float64: case ArrowKind::Date64:
    case ArrowKind::Timestamp: return 8;
    case ArrowKind::Decimal128: return 16;
    case ArrowKind::Decimal256: return 32;
    case ArrowKind::Struct: case ArrowKind::Other: return 0;
  }
  return 0;
}

std::string ArrowType::describe() const {
  static constexpr const char* kNames[] = {"int8",    "int16",   "int32",  "int64",  "uint8",  "uint16",
                                           "uint32",  "uint64",  "float",  "double", "decimal128", "decimal256",
                                           "date32",  "date64",  "timestamp", "struct"};
  if (kind == ArrowKind::Other) return "Arrow format '" + format + "'";
  // kNames is indexed by the kind's enum value, so its order must follow ArrowKind's declaration;
  // Other is handled before the lookup.
  std::string name = kNames[static_cast<size_t>(kind)];
  if (is_decimal()) return name + "(" + std::to_string(precision) + ", " + std::to_string(scale) + ")";
  if (kind == ArrowKind::Timestamp) {
    static constexpr const char* kUnits[] = {"s", "ms", "us", "ns"};
    // For Micro with the zone "UTC", this yields "timestamp[us, tz=UTC]".
    return name + "[" + kUnits[static_cast<size_t>(unit)] + (time_zone.empty() ? "" : ", tz=" + time_zone) + "]";
  }
  return name;
}

// Any format not matched below, such as "u" for strings, keeps ArrowType's default kind and
// records only the format.
ArrowType parse_arrow_format(std::string_view format) {
  ArrowType type;
  type.format = std::string(format);
  static constexpr std::pair<std::string_view, ArrowKind> kPlain[] = {
      {"c", ArrowKind::Int8},    {"s", ArrowKind::Int16},   {"i", ArrowKind::Int32},   {"l", ArrowKind::Int64},
      {"C", ArrowKind::UInt8},   {"S", ArrowKind::UInt16},  {"I", ArrowKind::UInt32},  {"L", ArrowKind::UInt64},
      {"f", ArrowKind::Float32}, {"g", ArrowKind::Float64}, {"tdD", ArrowKind::Date32}, {"tdm", ArrowKind::Date64},
      {"+s", ArrowKind::Struct},
  };
  for (const auto& [text, kind] : kPlain) {
    // The match is exact, so "tdD" must be the whole format.
    if (format == text) {
      type.kind = kind;
      return type;
    }
  }
  if (format.starts_with("d:")) return decimal_type(format);
  // A timestamp format is "ts", a unit letter, ":" and an optional zone: "tsu:UTC" gives Micro
  // with zone "UTC", and "tsn:" gives Nano with no zone. An unknown unit letter leaves the kind
  // unset.
  if (format.size() >= 4 && format.starts_with("ts") && format[3] == ':') {
    static constexpr std::pair<char, ArrowTimeUnit> kUnits[] = {
        {'s', ArrowTimeUnit::Second}, {'m', ArrowTimeUnit::Milli}, {'u', ArrowTimeUnit::Micro}, {'n', ArrowTimeUnit::Nano}};
    for (const auto& [letter, unit] : kUnits) {
      if (format[2] == letter) {
        type.kind = ArrowKind::Timestamp;
        type.unit = unit;
        type.time_zone = std::string(format.substr(4));
      }
    }
  }
  return type;
}

// Returns the index of the first cleared validity bit, and skips the scan when the count is
// already zero.
std::optional<int64_t> ArrowChunk::first_null() const {
  if (null_count == 0) return std::nullopt;
  for (int64_t i = 0; i < length; ++i) {
    if (!is_valid(i)) return i;
  }
  return std::nullopt;
}

// ---- data ----------------------------------------------------------------------------------

ArrowData::~ArrowData() {
  // Every array that still holds a release callback is released, including arrays adopted before a
  // check failed.
  for (ArrowArray& array : arrays_) {
    if (array.release != nullptr) array.release(&array);
  }
  if (schema_.release != nullptr) schema_.release(&schema_);
}

// The total rows of one column across all batches; column must be a valid index.
int64_t ArrowData::length(size_t column) const {
  int64_t total = 0;
  for (const ArrowChunk& chunk : columns_[column].chunks) total += chunk.length;
  return total;
}

// A linear search by exact name; when a name is duplicated, the first column with it wins.
std::optional<size_t> ArrowData::find_column(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].name == name) return i;
  }
  return std::nullopt;
}

Result<void> ArrowData::adopt_schema(const ArrowSchema& schema, std::string_view what) {
  // The schema is stored before any check, so the destructor releases it even when validation
  // fails below.
  schema_ = schema;
  if (schema.release == nullptr || schema.format == nullptr) return Unexpected(malformed(what, "a released schema"));
  const ArrowType top = parse_arrow_format(schema.format);
  auto column_of = [&](const ArrowSchema& field) -> Result<Column> {
    if (field.format == nullptr) return Unexpected(malformed(what, "a field without a format"));
    // A null field name becomes the empty name.
    Column column{field.name != nullptr ? field.name : "", parse_arrow_format(field.format), {}};
    if (field.dictionary != nullptr) {
      // Dictionary columns are refused with TypeError rather than ValueError, as a type this
      // module does not decode.
      return Unexpected(python_error(PyExc_TypeError, dictionary_message(what, column.name)));
    }
    return column;
  };
  // A non-struct top-level schema is a single column, and table_ stays false.
  if (top.kind != ArrowKind::Struct) {
    columns_.push_back(VORELM_TRY(column_of(schema)));
    return {};
  }
  // A struct schema is a table, and each child field becomes one column, in order.
  table_ = true;
  if (schema.n_children < 0 || (schema.n_children > 0 && schema.children == nullptr)) {
    return Unexpected(malformed(what, "a struct schema without its children"));
  }
  for (int64_t i = 0; i < schema.n_children; ++i) {
    if (schema.children[i] == nullptr) return Unexpected(malformed(what, "a null child schema"));
    columns_.push_back(VORELM_TRY(column_of(*schema.children[i])));
  }
  return {};
}

// Takes ownership of `array` first, so that its release runs whatever the checks find.
Result<void> ArrowData::adopt_array(const ArrowArray& array, std::string_view what) {
  arrays_.push_back(array);
  const ArrowArray& owned = arrays_.back();
  if (!table_) {
    // A kind this module does not read is refused by its type before any buffer is read.
    if (columns_[0].type.kind == ArrowKind::Other || columns_[0].type.kind == ArrowKind::Struct) return {};
    // A single column reads the whole array from offset 0.
    columns_[0].chunks.push_back(VORELM_TRY(checked_chunk(owned, columns_[0].type, 0, owned.length, what)));
    return {};
  }
  // Only the kind matters for the parent check: one validity buffer and no data width.
  ArrowType struct_type;
  struct_type.kind = ArrowKind::Struct;
  const ArrowChunk parent = VORELM_TRY(checked_chunk(owned, struct_type, 0, owned.length, what));
  // Every row of a table must be present; a parent bitmap with any cleared bit rejects the batch.
  if (parent.null_count != 0) return Unexpected(malformed(what, "null rows in a table"));
  if (owned.n_children != static_cast<int64_t>(columns_.size()) || (owned.n_children > 0 && owned.children == nullptr)) {
    return Unexpected(malformed(what, "a table array whose columns differ from its schema"));
  }
  for (size_t i = 0; i < columns_.size(); ++i) {
    // Children are matched to columns by position, not by name.
    const ArrowArray* child = owned.children[i];
    if (child == nullptr) return Unexpected(malformed(what, "a null column array"));
    // Unread kinds are still checked for their counts: a struct child may be anything.
    if (columns_[i].type.kind == ArrowKind::Other || columns_[i].type.kind == ArrowKind::Struct) continue;
    if (child->n_children != 0) return Unexpected(malformed(what, "children on a column of a primitive type"));
    // Each column's piece covers the parent's window of rows.
    columns_[i].chunks.push_back(VORELM_TRY(checked_chunk(*child, columns_[i].type, parent.offset, parent.length, what)));
  }
  return {};
}

namespace {

// Moves the struct out of a capsule, leaving the capsule released (its destructor then
// does nothing), as the interface asks of a consumer.
template <class Struct>
Result<Struct> take_from_capsule(PyObject* capsule, const char* name, std::string_view what, std::string_view method) {
  // Checks both that the object is a capsule and that its name matches the interface's name for
  // this struct.
  if (!PyCapsule_IsValid(capsule, name)) return Unexpected(python_error(PyExc_TypeError, capsule_message(what, method)));
  auto* held = static_cast<Struct*>(PyCapsule_GetPointer(capsule, name));
  if (held == nullptr) return Unexpected(fetch_python_error());
  // Copying the struct and then clearing release hands ownership to the caller; the capsule's
  // destructor then sees a released struct and does nothing.
  Struct moved = *held;
  held->release = nullptr;
  return moved;
}

Result<std::shared_ptr<ArrowData>> import_stream(PyObject* object, std::string_view what) {
  PyRef capsule = PyRef::steal(PyObject_CallMethod(object, "__arrow_c_stream__", nullptr));
  if (!capsule) return Unexpected(fetch_python_error());
  ArrowArrayStream stream =
      VORELM_TRY(take_from_capsule<ArrowArrayStream>(capsule.get(), kStreamCapsule, what, "__arrow_c_stream__"));
  // Releases the stream on every return path, including the early error returns below.
  struct Release {
    ArrowArrayStream* stream;
    ~Release() {
      if (stream->release != nullptr) stream->release(stream);
    }
  } release{&stream};
  if (stream.get_schema == nullptr || stream.get_next == nullptr) {
    return Unexpected(malformed(what, "a stream without its callbacks"));
  }
  auto data = std::make_shared<ArrowData>();
  ArrowSchema schema{};
  if (int code = stream.get_schema(&stream, &schema); code != 0) {
    return Unexpected(python_error(PyExc_ValueError, stream_error_message(what, code, stream.get_last_error
                                                                                          ? stream.get_last_error(&stream)
                                                                                          : nullptr)));
  }
  // The schema filled by get_schema now belongs to data, which releases it on destruction.
  VORELM_TRY(data->adopt_schema(schema, what));
  for (;;) {
    ArrowArray array{};
    if (int code = stream.get_next(&stream, &array); code != 0) {
      return Unexpected(python_error(PyExc_ValueError, stream_error_message(what, code, stream.get_last_error
                                                                                            ? stream.get_last_error(&stream)
                                                                                            : nullptr)));
    }
    // An array with a null release from get_next marks the end of the stream; ownership of every
    // other array passes to data.
    if (array.release == nullptr) break;  // the end of the stream
    VORELM_TRY(data->adopt_array(array, what));
  }
  return data;
}

Result<std::shared_ptr<ArrowData>> import_array(PyObject* object, std::string_view what) {
  PyRef pair = PyRef::steal(PyObject_CallMethod(object, "__arrow_c_array__", nullptr));
  if (!pair) return Unexpected(fetch_python_error());
  if (!PyTuple_Check(pair.get()) || PyTuple_GET_SIZE(pair.get()) != 2) {
    return Unexpected(python_error(PyExc_TypeError, capsule_message(what, "__arrow_c_array__")));
  }
  auto data = std::make_shared<ArrowData>();
  // The schema is taken first: an array taken alone would have no owner if the schema failed.
  ArrowSchema schema =
      VORELM_TRY(take_from_capsule<ArrowSchema>(PyTuple_GET_ITEM(pair.get(), 0), kSchemaCapsule, what, "__arrow_c_array__"));
  // The adoption result is held while the array is taken out of its capsule, so the array is still
  // released here when the schema was rejected.
  Result<void> adopted = data->adopt_schema(schema, what);
  ArrowArray array =
      VORELM_TRY(take_from_capsule<ArrowArray>(PyTuple_GET_ITEM(pair.get(), 1), kArrayCapsule, what, "__arrow_c_array__"));
  if (!adopted) {
    if (array.release != nullptr) array.release(&array);
    return Unexpected(std::move(adopted).error());
  }
  VORELM_TRY(data->adopt_array(array, what));
  return data;
}

void release_keeper(PyObject* capsule) {
  // Deletes the heap shared_ptr made by arrow_keeper, dropping one owner of the data.
  delete static_cast<std::shared_ptr<const ArrowData>*>(PyCapsule_GetPointer(capsule, "vorelm.arrow_data"));
}

}  // namespace

bool type_defines(PyObject* object, std::string_view name) {
  Result<PyObject*> text = interned_text(name);
  if (!text) return false;
  // Looks the name up on the type and its bases, not the instance, so attributes set on an
  // instance do not count. Failing to make the name string reads as not defined.
  return _PyType_Lookup(Py_TYPE(object), *text) != nullptr;
}

bool has_arrow_interface(PyObject* object) {
  return type_defines(object, "__arrow_c_stream__") || type_defines(object, "__arrow_c_array__");
}

Result<std::shared_ptr<ArrowData>> import_arrow(PyObject* object, std::string_view what) {
  // The stream wins when a type defines both methods; otherwise __arrow_c_array__ is called, and
  // its absence surfaces as the Python error of that call.
  if (type_defines(object, "__arrow_c_stream__")) return import_stream(object, what);
  return import_array(object, what);
}

Result<PyRef> arrow_keeper(std::shared_ptr<const ArrowData> data) {
  // The shared_ptr lives on the heap for the capsule's lifetime; release_keeper deletes it.
  auto* held = new std::shared_ptr<const ArrowData>(std::move(data));
  PyRef capsule = PyRef::steal(PyCapsule_New(held, "vorelm.arrow_data", release_keeper));
  if (!capsule) {
    // If the capsule cannot be made, the pointer never gained an owner, so it is deleted here.
    delete held;
    return Unexpected(fetch_python_error());
  }
  return capsule;
}

}  // namespace vorelm
