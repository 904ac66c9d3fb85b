// The `timeseries` argument in the forms callers hold their runs in, turned into the
// entries eval already reads (a tuple of a uint32 times array, an int64 or object values
// array and a decimal count), one entry at a time, when it is read:
//
//   - the specified dict, whose entries may also be a pandas Series indexed by instants
//     or an Arrow table (or record batch, or Polars DataFrame) of a time column and one
//     value column;
//   - a whole table in place of the dict: a pandas or Polars DataFrame, or any object
//     offering an Arrow stream or array of columns; its columns are named by field keys,
//     its instants are the pandas index when it holds datetimes, or else its one time
//     column (timestamp or date), or a column named "time". Columns a text does not
//     read are never converted; the instants are converted once per call.
//
// `decimals` (the keyword argument of eval and replay) gives the decimal count of columns
// that carry none: an int for every float column, or a dict from key to the count of that
// column (integer columns are whole numbers otherwise; decimal columns carry their scale).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

class TableReader;

// The counts a call gives for one column: integers are scaled by `integers`, floats
// rounded at `floats`.
struct ColumnDecimals {
  std::optional<uint32_t> integers;
  std::optional<uint32_t> floats;
};

// The `decimals` argument: None, an int, or a dict from key to int (borrowed).
class DecimalCounts {
 public:
  static Result<DecimalCounts> from(PyObject* object);
  Result<ColumnDecimals> for_key(PyObject* key) const;

 private:
  std::optional<uint32_t> every_float_;
  PyObject* by_key_ = nullptr;
};

// The timeseries argument of one call. Borrows the caller's object.
class TimeseriesInput {
 public:
  // A dict (read as specified), or a table. `decimals` as above.
  static Result<TimeseriesInput> from(PyObject* timeseries, PyObject* decimals);
  // Only a dict, as specified, with no counts: the form of eval's fast path.
  static TimeseriesInput of_dict(PyObject* dict) { return TimeseriesInput(dict); }

  // The dict, or null for a table.
  PyObject* dict() const { return dict_; }
  // The entry under `key` in a form the decoding reads, or MissingDataError.
  Result<PyRef> entry(PyObject* key, std::string_view key_text) const;

 private:
  friend Result<PyRef> table_entries(PyObject* table, PyObject* keys, PyObject* decimals);
  explicit TimeseriesInput(PyObject* dict) : dict_(dict) {}
  TimeseriesInput() = default;

  PyObject* dict_ = nullptr;
  std::shared_ptr<TableReader> table_;
  DecimalCounts decimals_;
};

// An entry in one of the added forms (a pandas Series, an Arrow table of a time and a
// value column) as the tuple eval reads; the entry itself for any other object.
Result<PyRef> entry_as_tuple(PyObject* entry, std::string_view key, const ColumnDecimals& decimals);

// The tuples of the named columns of a table (all value columns when `keys` is None):
// what the command-line tool and other readers of whole tables use.
Result<PyRef> table_entries(PyObject* table, PyObject* keys, PyObject* decimals);

// vorelm.table_entries(table, keys=None, decimals=None): the function over table_entries.
inline constexpr char kTableEntriesDoc[] =
    "table_entries(table, keys=None, decimals=None)\n--\n\n"
    "The columns of a table (a pandas or Polars DataFrame, an Arrow table or stream) as a dict of\n"
    "(times, values, decimals) tuples by column name, as eval reads them: all the value columns, or those\n"
    "named in keys. decimals gives the decimal count of float columns (an int, or a dict by key).";
PyObject* table_entries_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace vorelm
