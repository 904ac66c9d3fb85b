// One `timeseries` entry's decoding, shared by eval's data source and the replay:
// the messages its failures carry, NumPy access to a tuple's arrays, the bounds of
// object-array integers, and the instant and series readings of an entry.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "eval/as_of_data_source.h"
#include "eval/evaluation_context.h"
#include "number/decimal.h"
#include "numpy_api.h"
#include "py_ref.h"
#include "series.h"
#include "support/error.h"

namespace vorelm::entry_decoding {

// The extraction that failed, as the messages name it.
enum class Extraction { InstantInt64, InstantObject, SeriesInt64, SeriesObject };

enum class ValuesKind { Int64, Object };

template <class T>
T read_item(const char* data, npy_intp index) {
  T value;  // arrays may be unaligned (views into packed buffers)
  std::memcpy(&value, data + index * static_cast<npy_intp>(sizeof(T)), sizeof(T));
  return value;
}

// A 3-tuple entry whose decimal count converted, before either values kind is tried:
// the count's __index__ is caller code, run once per read. Borrowed from the tuple,
// which the caller holds.
struct TupleHead {
  PyObject* times;
  PyObject* values;
  uint32_t decimals;
};

// A tuple entry (times, values, decimals) converted for one values kind. The arrays
// are borrowed from the tuple, which the caller holds.
struct TupleEntry {
  PyArrayObject* times;
  PyArrayObject* values;
  uint32_t decimals;
  npy_intp size;  // the common length, once the size check has passed
};

// A Python integer that may be any size, bounded: its magnitude when below 2^96.
struct BoundedInteger {
  bool representable;
  UInt128 magnitude;
  bool negative;
};

// A series entry in the first of the two forms that converts, past the size check.
struct SeriesTuple {
  TupleEntry tuple;
  ValuesKind kind;
};

// A series entry past its conversion and size check: read in place when its decoding
// cannot fail (a Series, or an int64 tuple), otherwise decoded. `owner` keeps the points
// of `in_place` alive.
//
// A long in-place read runs without the interpreter lock. Another thread may then change
// the arrays' elements (the values read are its business) or their shape, but not move
// their memory, which the owner keeps and whose addresses were taken before. Only
// NumPy's unchecked operations (resize with refcheck=False, __setstate__ on a live
// array) free it under a holder, and they break NumPy's own views the same way.
struct SeriesEntry {
  std::optional<RecordedSeriesView> in_place;
  std::optional<SeriesTuple> to_decode;
  PyRef owner;
  std::optional<DroppedHistory> dropped;  // a Series with a bounded history that dropped points
};

// ---- messages
std::string undefined_key_message(std::string_view key);
std::string empty_series_message(std::string_view key);
std::string no_scalar_shape_message(std::string_view key);
std::string not_contiguous_slice_message(Extraction extraction, std::string_view key);
std::string not_an_integer_message(Extraction extraction, std::string_view key, std::string_view failure);
std::string building_series_context(std::string_view key);
std::string arrays_changed_message(std::string_view key);

// ---- NumPy
// A contiguous one-dimensional array is read at a stride of one item.
bool is_contiguous(PyArrayObject* array);
Result<TupleHead> convert_tuple_head(PyObject* entry);
Result<TupleEntry> convert_tuple(const TupleHead& head, ValuesKind kind);
// MismatchDataSizeError or EmptyTimeseriesError; sets `tuple.size` when both pass.
Result<void> check_sizes(TupleEntry& tuple, std::string_view key);

// ---- numbers
Result<BoundedInteger> bound_integer(PyObject* integer);
Result<PyRef> to_python_integer(PyObject* element);
Number bounded_to_number(const BoundedInteger& value, uint32_t decimals);
double bounded_to_double(const BoundedInteger& value, uint32_t decimals);

// ---- instant values
Result<std::optional<Number>> read_integer(PyObject* entry);
Result<std::optional<Number>> read_text(PyObject* entry);
Result<Number> last_int64_value(TupleEntry& tuple, std::string_view key);
Result<Number> last_object_value(TupleEntry& tuple, std::string_view key);

// ---- series
std::optional<RecordedSeriesView> in_place_view(const TupleEntry& tuple);
Result<std::vector<double>> int64_series_values(const TupleEntry& tuple, PointRange range, std::string_view key);
Result<std::vector<UtcInstant>> series_instants(const TupleEntry& tuple, PointRange range, std::string_view key);
Result<SeriesTuple> convert_either_form(PyObject* entry, std::string_view key);
// The order error with the notes of the first place where the (contiguous) times do not increase.
Error with_first_disorder(Error error, const TupleEntry& tuple, std::string_view key);
Result<TimeSeries> decode_converted_series(const SeriesTuple& series, std::string_view key,
                                           const std::optional<SeriesWindow>& window);
Result<RecordedSeriesView> nonempty_series(const SeriesPoints& points, std::string_view key);
Result<SeriesEntry> read_series_entry(PyObject* entry, std::string_view key);

}  // namespace vorelm::entry_decoding
