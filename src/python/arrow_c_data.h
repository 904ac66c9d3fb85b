// Columns read through the Arrow C data interface: the two C structs (schema and
// array) and the stream of arrays that producers hand over in PyCapsules
// (`__arrow_c_array__`, `__arrow_c_stream__`), with no library of the format linked.
//
// Everything a producer hands over is checked before it is read: buffer and child
// counts against the format, lengths, offsets and null counts against each other and
// against overflow, and children against their parent. The buffers' own sizes are not
// part of the interface; a producer that declares a length its buffers do not hold is
// beyond any consumer's checks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arrow_abi.h"
#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

// The types this module reads, from a format string.
enum class ArrowKind : uint8_t {
  Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64,
  Float32, Float64,
  Decimal128, Decimal256,
  Date32,     // days
  Date64,     // milliseconds
  Timestamp,  // `unit` and `time_zone`
  Struct,
  Other,      // anything else: named by its format in messages
};

enum class ArrowTimeUnit : uint8_t { Second, Milli, Micro, Nano };

struct ArrowType {
  ArrowKind kind = ArrowKind::Other;
  ArrowTimeUnit unit = ArrowTimeUnit::Second;
  std::string time_zone;  // timestamps; empty for none
  int32_t precision = 0;  // decimals
  int32_t scale = 0;
  std::string format;     // as given, for messages

  // Bytes per element of the data buffer; 0 for kinds without one.
  int64_t byte_width() const;
  bool is_integer() const { return kind <= ArrowKind::UInt64; }
  bool is_float() const { return kind == ArrowKind::Float32 || kind == ArrowKind::Float64; }
  bool is_decimal() const { return kind == ArrowKind::Decimal128 || kind == ArrowKind::Decimal256; }
  bool is_time() const { return kind == ArrowKind::Date32 || kind == ArrowKind::Date64 || kind == ArrowKind::Timestamp; }
  // "timestamp[us, tz=UTC]", "decimal128(38, 6)", "int64": what messages call the type.
  std::string describe() const;
};

// The type of a format string; Other for formats this module does not read.
ArrowType parse_arrow_format(std::string_view format);

// One contiguous piece of a column, checked: `length` elements from element `offset`
// of the data buffer, and of the validity bitmap when there is one.
struct ArrowChunk {
  const uint8_t* validity;  // null when every element is valid
  const uint8_t* data;      // null when length is 0
  int64_t offset;
  int64_t length;
  int64_t null_count;       // counted when the producer left it unknown

  bool is_valid(int64_t i) const {
    if (validity == nullptr) return true;
    const int64_t bit = offset + i;
    return (validity[bit >> 3] >> (bit & 7)) & 1;
  }
  // The first null element, if any.
  std::optional<int64_t> first_null() const;
};

// What a producer handed over: the schema and the arrays (one, or a stream's batches),
// owned until destroyed (their release callbacks run then).
class ArrowData {
 public:
  ArrowData() = default;
  ArrowData(const ArrowData&) = delete;
  ArrowData& operator=(const ArrowData&) = delete;
  ~ArrowData();

  // A table (struct arrays: a record batch, a table, a data frame) or a single column.
  bool is_table() const { return table_; }
  size_t column_count() const { return columns_.size(); }
  const std::string& column_name(size_t column) const { return columns_[column].name; }
  const ArrowType& column_type(size_t column) const { return columns_[column].type; }
  // The column's pieces, one per array of the stream, checked against its type.
  const std::vector<ArrowChunk>& chunks(size_t column) const { return columns_[column].chunks; }
  int64_t length(size_t column) const;
  std::optional<size_t> find_column(std::string_view name) const;

  // Take over a schema, then each array of it (their release runs at destruction, even
  // when the checks fail); the importers' steps.
  Result<void> adopt_schema(const ArrowSchema& schema, std::string_view what);
  Result<void> adopt_array(const ArrowArray& array, std::string_view what);

 private:
  struct Column {
    std::string name;
    ArrowType type;
    std::vector<ArrowChunk> chunks;
  };
  ArrowSchema schema_{};
  std::vector<ArrowArray> arrays_;
  bool table_ = false;
  std::vector<Column> columns_;
};

// Whether the type of `object` defines `name` (looked up on the type, as the interpreter
// looks up special methods, and without raising on a miss).
bool type_defines(PyObject* object, std::string_view name);
// Whether `object` offers the PyCapsule interface (a stream or an array).
bool has_arrow_interface(PyObject* object);

// Imports what `object` offers, preferring the stream. `what` names the argument or
// key in messages. Fails with a TypeError or ValueError that says what is wrong.
Result<std::shared_ptr<ArrowData>> import_arrow(PyObject* object, std::string_view what);

// A Python object that keeps `data` alive (the base of arrays made over its buffers).
Result<PyRef> arrow_keeper(std::shared_ptr<const ArrowData> data);

}  // namespace vorelm
