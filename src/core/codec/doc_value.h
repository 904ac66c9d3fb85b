// The generic document value that the whole-input readers produce (JSON text,
// MessagePack bytes, YAML text), for the readers of protocol descriptions. Stored forms
// are read through the cursors of value_cursor.h instead, which build nothing that is
// not kept.
//
// A document keeps what a typed reader needs to phrase its errors in the words of the
// format it came from: map entries in source order with duplicates kept, the source
// position of every value, and for MessagePack the marker byte that introduced it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorelm {

enum class SourceFormat : std::uint8_t { Json, Yaml, MessagePack };

// A place in the input. JSON: `line` is 1-based and `column` counts the bytes read on
// that line up to and including the byte at this place, so it is the byte's 1-based
// column, or 0 at the start of a line. YAML: 1-based line and character column.
// MessagePack: only `offset` is meaningful (line and column stay 0).
struct SourcePosition {
  std::uint64_t offset = 0;  // from the start of the input
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  bool operator==(const SourcePosition&) const = default;
};

// Where a value came from. `start.offset` is the offset of the value's first byte and
// `end.offset` one past its last byte (YAML counts characters instead of bytes). JSON:
// `start` names the first byte's line and column and `end` the last byte's (the place
// a streaming reader stops after reading the value); YAML: the start and end marks
// reported by the YAML parser.
struct DocOrigin {
  SourceFormat format = SourceFormat::Json;
  // The MessagePack marker byte of the value (0 for other formats); rendered by
  // msgpack_marker_name for "wrong msgpack marker ..." messages.
  std::uint8_t marker = 0;
  SourcePosition start;
  SourcePosition end;
};

class DocValue;
struct DocEntry;

struct DocNull {
  bool operator==(const DocNull&) const = default;
};
struct DocBinary {
  std::string bytes;
  bool operator==(const DocBinary&) const = default;
};
struct DocExtension {
  std::int8_t type = 0;
  std::string data;
  bool operator==(const DocExtension&) const = default;
};
using DocArray = std::vector<DocValue>;
using DocMap = std::vector<DocEntry>;  // source order, duplicate keys kept

// Alternative order of DocValue::Data.
enum class DocKind : std::uint8_t { Null, Bool, Int, UInt, Float, String, Binary, Extension, Array, Map };

class DocValue {
 public:
  // Negative integers are held as int64_t and all others as uint64_t, so an integer
  // has exactly one representation whatever the width it was written with.
  using Data = std::variant<DocNull, bool, std::int64_t, std::uint64_t, double, std::string, DocBinary,
                            DocExtension, DocArray, DocMap>;

  DocValue() = default;
  DocValue(Data data, DocOrigin origin = {});

  // Defined below DocEntry: building a Data needs every alternative complete, and some
  // compilers instantiate its destructor as soon as the body is seen.
  static DocValue null();
  static DocValue boolean(bool b);
  static DocValue integer(std::int64_t v);
  static DocValue unsigned_integer(std::uint64_t v);
  static DocValue floating(double v);
  static DocValue string(std::string s);
  static DocValue array();
  static DocValue array(DocArray items);
  static DocValue map();
  static DocValue map(DocMap entries);

  DocKind kind() const { return static_cast<DocKind>(data_.index()); }
  const Data& data() const { return data_; }
  Data& data() { return data_; }
  const DocOrigin& origin() const { return origin_; }
  DocOrigin& origin() { return origin_; }

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&data_);
  }

  bool is_null() const { return kind() == DocKind::Null; }
  const bool* as_bool() const { return get_if<bool>(); }
  const std::string* as_string() const { return get_if<std::string>(); }
  const DocArray* as_array() const { return get_if<DocArray>(); }
  const DocMap* as_map() const { return get_if<DocMap>(); }
  bool is_integer() const { return kind() == DocKind::Int || kind() == DocKind::UInt; }

  // The integer's value when it is an integer that fits the target type.
  std::optional<std::uint64_t> to_u64() const;
  std::optional<std::int64_t> to_i64() const;

  // Compares content only; origins are ignored.
  bool operator==(const DocValue& other) const;

 private:
  Data data_;
  DocOrigin origin_;
};

struct DocEntry {
  DocValue key;
  DocValue value;
  bool operator==(const DocEntry&) const = default;
};

inline DocValue DocValue::null() { return DocValue(); }
inline DocValue DocValue::boolean(bool b) { return DocValue(Data(b)); }
inline DocValue DocValue::unsigned_integer(std::uint64_t v) { return DocValue(Data(v)); }
inline DocValue DocValue::floating(double v) { return DocValue(Data(v)); }
inline DocValue DocValue::string(std::string s) { return DocValue(Data(std::move(s))); }
inline DocValue DocValue::array() { return array(DocArray{}); }
inline DocValue DocValue::array(DocArray items) { return DocValue(Data(std::move(items))); }
inline DocValue DocValue::map() { return map(DocMap{}); }
inline bool DocValue::operator==(const DocValue& other) const { return data_ == other.data_; }

// Number of values in the tree (the value itself, its items, and map keys and values).
std::size_t doc_node_count(const DocValue& value);
// Container nesting height: 0 for a scalar, 1 for a container of scalars, and so on.
std::size_t doc_height(const DocValue& value);
// Bytes a copy of the tree takes: one DocValue per value plus the text and byte payloads.
std::size_t doc_bytes(const DocValue& value);

}  // namespace vorelm
