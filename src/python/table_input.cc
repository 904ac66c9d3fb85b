/*
 * Turns a `timeseries` argument (a dict, a pandas DataFrame, or an object with the Arrow C stream
 * interface) into per-key entries for decoding. In a dict, each key is looked up on demand, and a
 * pandas Series or two-column Arrow value under it becomes a (times, values, decimals) tuple. A
 * DataFrame or Arrow stream is wrapped in a TableReader that finds the instants once, checks that
 * they strictly increase, and builds and caches one tuple per column. DecimalCounts resolves the
 * `decimals` argument into the count for each key. table_entries combines these into a dict of
 * entries, built from the given keys or from every non-time column.
 */
#include "table_input.h"

#include <vector>

#include "arrow_c_data.h"
#include "conversions.h"
#include "exceptions.h"
#include "frame.h"
#include "instant_arrays.h"
#include "module_state.h"
#include "numpy_api.h"
#include "python_error.h"
#include "series.h"
#include "tuple_entry.h"
#include "value_columns.h"

namespace vorelm {

namespace {

// This is the largest count `decimals` accepts, the bound that both messages below quote.
constexpr uint32_t kMaxDecimals = 28;

// ---- messages ------------------------------------------------------------------------------

std::string decimals_type_message(PyObject* given) {
  return "decimals must be None, an int from 0 to 28, or a dict of such ints by key, got " + type_name_of(given);
}

std::string decimals_value_message(std::string_view where, long long value) {
  return std::string(where) + " must be an integer from 0 to 28, got " + std::to_string(value);
}

std::string no_time_column_message(std::string_view what) {
  return std::string(what) + " has no instants: expected a datetime index, one timestamp or date column, or a "
         "column named 'time'";
}

std::string several_time_columns_message(std::string_view what, std::string_view first, std::string_view second) {
  return std::string(what) + " has several time columns ('" + std::string(first) + "', '" + std::string(second) +
         "'): name the instants 'time'";
}

// Example: rows 100 then 100 read "at row 1 (100 repeated)", and 100 then 90 read "(100 then 90)".
std::string not_increasing_message(std::string_view what, size_t row, uint32_t before, uint32_t at) {
  return std::string(what) + ": the instants do not strictly increase at row " + std::to_string(row) + " (" +
         std::to_string(before) + (before == at ? " repeated" : " then " + std::to_string(at)) + ")";
}

std::string entry_columns_message(std::string_view key, size_t columns) {
  return "the table under key '" + std::string(key) + "' has " + std::to_string(columns) +
         " columns: expected a time column and one value column";
}

std::string index_message(std::string_view key) {
  return "the pandas Series under key '" + std::string(key) + "' is not indexed by instants";
}


constexpr std::string_view kOrderNote =
    "fix: sort and drop repeated instants first, e.g. df = df.sort_index(); df = df[~df.index.duplicated(keep='last')]";
constexpr std::string_view kIndexNote = "fix: index it by its instants first, e.g. series.index = pd.to_datetime(times, utc=True)";
constexpr std::string_view kTableNote =
    "note: a whole table is read too: a pandas or Polars DataFrame, or an object with __arrow_c_stream__";
constexpr std::string_view kTimeNote = "fix: e.g. df = df.set_index('time')";

// Attaches one of the fix or note texts below the message of an error already built.
Error with_note(Error error, std::string_view text) {
  return std::move(error).with_help(ErrorHelp::Note{std::string(text)});
}

// ---- types ---------------------------------------------------------------------------------

bool from_pandas(PyObject* object) {
  // The type's __module__ is read, not the instance's, so an instance attribute cannot make an
  // object count as pandas. A missing or non-str __module__ means not pandas, with its error
  // cleared.
  PyRef module = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__module__"));
  if (!module) {
    PyErr_Clear();
    return false;
  }
  const char* name = PyUnicode_Check(module.get()) ? PyUnicode_AsUTF8(module.get()) : nullptr;
  if (name == nullptr) PyErr_Clear();
  return name != nullptr && std::string_view(name).starts_with("pandas");
}

// Both the type's attributes and the module prefix must match, so another library's class with the
// same attributes is not taken for a pandas Series.
bool is_pandas_series(PyObject* object) {
  return type_defines(object, "to_numpy") && type_defines(object, "dtype") && type_defines(object, "index") &&
         from_pandas(object);
}

bool is_pandas_frame(PyObject* object) {
  return type_defines(object, "columns") && type_defines(object, "iloc") && type_defines(object, "index") &&
         from_pandas(object);
}

Result<std::optional<uint32_t>> to_count(PyObject* object, std::string_view where) {
  // None means no count, which is not the same as zero.
  if (object == Py_None) return std::optional<uint32_t>();
  // Anything without __index__, a float such as 2.0 included, is a TypeError; a bool passes as 0
  // or 1.
  if (!PyIndex_Check(object)) return Unexpected(python_error(PyExc_TypeError, decimals_type_message(object)));
  int overflow = 0;
  PyRef integer = PyRef::steal(PyNumber_Index(object));
  if (!integer) return Unexpected(fetch_python_error());
  const long long value = PyLong_AsLongLongAndOverflow(integer.get(), &overflow);
  if (value == -1 && PyErr_Occurred()) return Unexpected(fetch_python_error());
  // Example: 29 and -1 fail. A number too large for long long is reported as -1, since its value
  // was never read.
  if (overflow != 0 || value < 0 || value > kMaxDecimals) {
    return Unexpected(python_error(PyExc_ValueError, decimals_value_message(where, overflow != 0 ? -1 : value)));
  }
  return std::optional<uint32_t>(static_cast<uint32_t>(value));
}

// The values of a pandas Series: its NumPy array, or its Arrow stream for the other
// dtypes (Arrow-backed, nullable integers), whose nulls then read as nulls.
Result<ValueColumn> pandas_values(PyObject* series, std::string_view column, const ColumnDecimals& count) {
  PyRef dtype = PyRef::steal(PyObject_GetAttrString(series, "dtype"));
  if (!dtype) return Unexpected(fetch_python_error());
  VORELM_TRY(ensure_numpy());
  // A plain NumPy dtype, or a Series without the Arrow interface, is read through to_numpy. Any
  // other Series is handed to to_value_column as it is, so its nulls come through.
  if (PyArray_DescrCheck(dtype.get()) || !has_arrow_interface(series)) {
    PyRef values = PyRef::steal(PyObject_CallMethod(series, "to_numpy", nullptr));
    if (!values) return Unexpected(fetch_python_error());
    return to_value_column(values.get(), count, column);
  }
  return to_value_column(series, count, column);
}

Result<PyRef> make_tuple(PyObject* times, const ValueColumn& values) {
  // The third item of the tuple is the decimals count that to_value_column reported for this
  // column.
  PyRef count = PyRef::steal(PyLong_FromUnsignedLong(values.decimals));
  if (!count) return Unexpected(fetch_python_error());
  // The times array is shared by every tuple of one table; PyTuple_Pack takes its own references.
  PyRef tuple = PyRef::steal(PyTuple_Pack(3, times, values.array.get(), count.get()));
  if (!tuple) return Unexpected(fetch_python_error());
  return tuple;
}

// The instants of a table, checked to strictly increase: what the table's rows are at.
Result<void> check_increasing_rows(const SecondTimes& times, std::string_view what) {
  const auto* data = static_cast<const uint32_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(times.array.get())));
  // Each row is compared with the one before it, so an empty or one-row table always passes.
  for (size_t i = 1; i < times.size; ++i) {
    if (data[i] <= data[i - 1]) {
      return Unexpected(
          with_note(python_error(PyExc_ValueError, not_increasing_message(what, i, data[i - 1], data[i])), kOrderNote));
    }
  }
  return {};
}

// The time column of Arrow data: the one time-typed column, or the column named "time".
Result<size_t> arrow_time_column(const ArrowData& data, std::string_view what) {
  // A column named "time" is taken whatever the other columns' types are. Only when there is none
  // must exactly one time-typed column exist.
  if (std::optional<size_t> named = data.find_column("time")) return *named;
  std::optional<size_t> found;
  for (size_t i = 0; i < data.column_count(); ++i) {
    if (!data.column_type(i).is_time()) continue;
    // A second time-typed column is an error naming the first two found, not a choice between
    // them.
    if (found) {
      return Unexpected(python_error(PyExc_ValueError,
                                     several_time_columns_message(what, data.column_name(*found), data.column_name(i))));
    }
    found = i;
  }
  if (!found) return Unexpected(with_note(python_error(PyExc_ValueError, no_time_column_message(what)), kTimeNote));
  return *found;
}

}  // namespace

// ---- tables ----------------------------------------------------------------------------------

// A table read column by column, each column once per call, its instants once.
class TableReader {
 public:
  virtual ~TableReader() = default;
  // The tuple of column `key`, or MissingDataError.
  virtual Result<PyRef> column(PyObject* key, std::string_view key_text, const ColumnDecimals& decimals) = 0;
  // Lists the keys of every value column, that is, every column except the one holding the
  // instants.
  virtual Result<std::vector<PyRef>> value_keys() = 0;

 protected:
  // A key absent from the table is reported as MissingDataError with the same text a dict lookup
  // uses.
  Result<PyRef> missing(std::string_view key_text) {
    return Unexpected(data_error(DataErrorKind::MissingData, entry_decoding::undefined_key_message(key_text)));
  }
  // Holds the tuples already built, by key text, so asking for a column twice returns the same
  // tuple without reading it again.
  std::unordered_map<std::string, PyRef> tuples_;
};

namespace {

class PandasTable final : public TableReader {
 public:
  // The frame is borrowed, not referenced, so it must outlive this reader.
  explicit PandasTable(PyObject* frame) : frame_(frame) {}

  Result<PyRef> column(PyObject* key, std::string_view key_text, const ColumnDecimals& decimals) override {
    if (auto found = tuples_.find(std::string(key_text)); found != tuples_.end()) return found->second;
    PyRef columns = PyRef::steal(PyObject_GetAttrString(frame_, "columns"));
    if (!columns) return Unexpected(fetch_python_error());
    // Membership in frame.columns is tested first, so a missing key is reported as missing data
    // before the time index is read. The test can run Python code and can fail.
    const int present = PySequence_Contains(columns.get(), key);
    if (present < 0) return Unexpected(fetch_python_error());
    if (present == 0) return missing(key_text);
    PyRef series = PyRef::steal(PyObject_GetItem(frame_, key));
    if (!series) return Unexpected(fetch_python_error());
    // The instants are found and checked on the first column read only; later columns reuse the
    // same times array.
    const SecondTimes* times = VORELM_TRY(instants());
    const ValueColumn values = VORELM_TRY(pandas_values(series.get(), key_text, decimals));
    PyRef tuple = VORELM_TRY(make_tuple(times->array.get(), values));
    tuples_.emplace(std::string(key_text), tuple);
    return tuple;
  }

  Result<std::vector<PyRef>> value_keys() override {
    // instants() runs first because it sets time_column_ when the index holds no datetimes, so the
    // time column can be left out below. With a datetime index, time_column_ stays null and every
    // column is a key.
    VORELM_TRY(instants());
    PyRef columns = PyRef::steal(PyObject_GetAttrString(frame_, "columns"));
    PyRef items = columns ? PyRef::steal(PySequence_Tuple(columns.get())) : PyRef();
    if (!items) return Unexpected(fetch_python_error());
    std::vector<PyRef> keys;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.get()); ++i) {
      PyObject* key = PyTuple_GET_ITEM(items.get(), i);
      // A column name's __eq__ is the caller's code: its exception ends the call.
      const int is_time = time_column_ ? PyObject_RichCompareBool(key, time_column_.get(), Py_EQ) : 0;
      if (is_time < 0) return Unexpected(fetch_python_error());
      if (is_time == 1) continue;
      keys.push_back(PyRef::borrow(key));
    }
    return keys;
  }

 private:
  Result<const SecondTimes*> instants() {
    // A success is cached, but a failure is not, so it is met again on the next call.
    if (times_) return &*times_;
    PyRef index = PyRef::steal(PyObject_GetAttrString(frame_, "index"));
    if (!index) return Unexpected(fetch_python_error());
    PyRef source = index;
    // A datetime index holds the instants; otherwise they come from the column find_time_column
    // picks, whose name is kept so value_keys can exclude it.
    if (!has_datetime_dtype(index.get())) {
      time_column_ = VORELM_TRY(find_time_column());
      source = PyRef::steal(PyObject_GetItem(frame_, time_column_.get()));
      if (!source) return Unexpected(fetch_python_error());
    }
    SecondTimes times = VORELM_TRY(to_second_times(source.get(), "the time index"));
    VORELM_TRY(check_increasing_rows(times, "the table"));
    times_ = std::move(times);
    return &*times_;
  }

  static bool has_datetime_dtype(PyObject* object) {
    PyRef dtype = PyRef::steal(PyObject_GetAttrString(object, "dtype"));
    // An object with no dtype or no dtype.kind is not a datetime, and the AttributeError is
    // cleared. Kind 'M' is NumPy's datetime64 kind.
    PyRef kind = dtype ? PyRef::steal(PyObject_GetAttrString(dtype.get(), "kind")) : PyRef();
    if (!kind) {
      PyErr_Clear();
      return false;
    }
    return PyUnicode_Check(kind.get()) && PyUnicode_CompareWithASCIIString(kind.get(), "M") == 0;
  }

  // The column named "time", or the one column of datetimes.
  Result<PyRef> find_time_column() {
    // Columns are examined in order. A str column named "time" returns at once, but a second
    // datetime column met before it raises.
    PyRef columns = PyRef::steal(PyObject_GetAttrString(frame_, "columns"));
    PyRef items = columns ? PyRef::steal(PySequence_Tuple(columns.get())) : PyRef();
    if (!items) return Unexpected(fetch_python_error());
    PyRef found;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.get()); ++i) {
      PyObject* name = PyTuple_GET_ITEM(items.get(), i);
      if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "time") == 0) return PyRef::borrow(name);
      PyRef column = PyRef::steal(PyObject_GetItem(frame_, name));
      if (!column) return Unexpected(fetch_python_error());
      if (!has_datetime_dtype(column.get())) continue;
      if (found) {
        return Unexpected(python_error(
            PyExc_ValueError, several_time_columns_message("the table", text_of(found.get()), text_of(name))));
      }
      found = PyRef::borrow(name);
    }
    if (!found) return Unexpected(with_note(python_error(PyExc_ValueError, no_time_column_message("the table")), kTimeNote));
    return found;
  }

  PyObject* frame_;
  std::optional<SecondTimes> times_;
  // time_column_ holds the name of the time column when the index is not used, and is null
  // otherwise; times_ is set once by instants().
  PyRef time_column_;
};

class ArrowTable final : public TableReader {
 public:
  // The Arrow data is shared with the value columns built from it, since arrow_value_column also
  // receives it.
  explicit ArrowTable(std::shared_ptr<ArrowData> data) : data_(std::move(data)) {}

  // The key object is unused here, because Arrow columns are found by their text.
  Result<PyRef> column(PyObject*, std::string_view key_text, const ColumnDecimals& decimals) override {
    if (auto found = tuples_.find(std::string(key_text)); found != tuples_.end()) return found->second;
    const std::optional<size_t> index = data_->find_column(key_text);
    if (!index) return missing(key_text);
    const SecondTimes* times = VORELM_TRY(instants());
    const ValueColumn values = VORELM_TRY(arrow_value_column(data_, *index, decimals, key_text));
    PyRef tuple = VORELM_TRY(make_tuple(times->array.get(), values));
    tuples_.emplace(std::string(key_text), tuple);
    return tuple;
  }

  Result<std::vector<PyRef>> value_keys() override {
    // The time column is located here directly rather than through instants(), so listing keys
    // neither converts nor checks the instants.
    const size_t time = VORELM_TRY(arrow_time_column(*data_, "the table"));
    std::vector<PyRef> keys;
    for (size_t i = 0; i < data_->column_count(); ++i) {
      if (i == time) continue;
      PyRef name = new_text(data_->column_name(i));
      if (!name) return Unexpected(fetch_python_error());
      keys.push_back(std::move(name));
    }
    return keys;
  }

 private:
  Result<const SecondTimes*> instants() {
    if (times_) return &*times_;
    const size_t time = VORELM_TRY(arrow_time_column(*data_, "the table"));
    SecondTimes times = VORELM_TRY(arrow_second_times(*data_, time, "the time column"));
    VORELM_TRY(check_increasing_rows(times, "the table"));
    times_ = std::move(times);
    return &*times_;
  }

  std::shared_ptr<ArrowData> data_;
  std::optional<SecondTimes> times_;
};

}  // namespace

// ---- the argument ----------------------------------------------------------------------------

Result<DecimalCounts> DecimalCounts::from(PyObject* object) {
  // With no dict and no shared count, every key gets no count.
  DecimalCounts counts;
  if (object == nullptr || object == Py_None) return counts;
  if (PyDict_Check(object)) {
    // The dict is borrowed and read lazily in for_key, so a bad count in it surfaces only when its
    // key is looked up.
    counts.by_key_ = object;
    return counts;
  }
  // Any other object is one count shared by every key.
  counts.every_float_ = VORELM_TRY(to_count(object, "decimals"));
  return counts;
}

Result<ColumnDecimals> DecimalCounts::for_key(PyObject* key) const {
  if (by_key_ != nullptr) {
    // Example: decimals={'a': 3} gives key 'a' ColumnDecimals{3, 3} and key 'b' {nullopt,
    // nullopt}, while decimals=2 gives every key {nullopt, 2}.
    PyObject* given = PyDict_GetItemWithError(by_key_, key);
    if (given == nullptr && PyErr_Occurred()) return Unexpected(fetch_python_error());
    if (given != nullptr) {
      // The item is held across to_count, whose __index__ call can run code that changes the dict
      // and drops the borrowed reference.
      PyRef held = PyRef::borrow(given);
      const std::optional<uint32_t> count = VORELM_TRY(to_count(held.get(), "decimals of a column"));
      return ColumnDecimals{count, count};
    }
  }
  return ColumnDecimals{std::nullopt, every_float_};
}

Result<TimeseriesInput> TimeseriesInput::from(PyObject* timeseries, PyObject* decimals) {
  TimeseriesInput input;
  // decimals is checked before the timeseries type, so a bad decimals fails first.
  input.decimals_ = VORELM_TRY(DecimalCounts::from(decimals));
  // A dict is kept borrowed and read key by key in entry().
  if (PyDict_Check(timeseries)) {
    input.dict_ = timeseries;
    return input;
  }
  // The pandas test comes before the Arrow one, so a pandas DataFrame is read through PandasTable
  // even when it also offers an Arrow stream.
  if (is_pandas_frame(timeseries)) {
    input.table_ = std::make_shared<PandasTable>(timeseries);
    return input;
  }
  if (has_arrow_interface(timeseries)) {
    std::shared_ptr<ArrowData> data = VORELM_TRY(import_arrow(timeseries, "timeseries"));
    input.table_ = std::make_shared<ArrowTable>(std::move(data));
    return input;
  }
  // Anything else is refused, with a note that whole tables are accepted too.
  return Unexpected(with_note(conversion_error(timeseries, kDictTypeName), kTableNote));
}

Result<PyRef> TimeseriesInput::entry(PyObject* key, std::string_view key_text) const {
  // For a table, the key's decimals are resolved first and the column's tuple is built, or reused
  // from the cache.
  if (table_) return table_->column(key, key_text, VORELM_TRY(decimals_.for_key(key)));
  PyObject* found = PyDict_GetItemWithError(dict_, key);
  // A key absent from the dict gives MissingDataError, while an error raised by the key's hash or
  // comparison passes through.
  if (found == nullptr) {
    if (PyErr_Occurred()) return Unexpected(fetch_python_error());
    return Unexpected(data_error(DataErrorKind::MissingData, entry_decoding::undefined_key_message(key_text)));
  }
  // Held for the decoding: the caller's code that decoding may run can change the dict.
  PyRef entry = PyRef::borrow(found);
  // Exact tuples, ints, floats, strs and Decimals, and series points, are passed on for the
  // decoding to handle. Because these checks are exact, subclasses take the conversion path, and
  // only those other objects need the key's decimals.
  if (PyTuple_CheckExact(found) || PyLong_CheckExact(found) || PyFloat_CheckExact(found) || PyUnicode_CheckExact(found) ||
      series_points(found) || Py_TYPE(found) == reinterpret_cast<PyTypeObject*>(VORELM_TRY(python_decimal_type()))) {
    return entry;
  }
  return entry_as_tuple(entry.get(), key_text, VORELM_TRY(decimals_.for_key(key)));
}

Result<PyRef> entry_as_tuple(PyObject* entry, std::string_view key, const ColumnDecimals& decimals) {
  if (is_pandas_series(entry)) {
    PyRef index = PyRef::steal(PyObject_GetAttrString(entry, "index"));
    if (!index) return Unexpected(fetch_python_error());
    Result<SecondTimes> times = to_second_times(index.get(), "the index of '" + std::string(key) + "'");
    if (!times) {
      // If the conversion fails and the index is a NumPy array or not an instant array at all, the
      // error says the Series is not indexed by instants. An instant array that fails keeps its
      // own error.
      if (PyArray_Check(index.get()) || !is_instant_array(index.get())) {
        return Unexpected(with_note(python_error(PyExc_TypeError, index_message(key)), kIndexNote));
      }
      return Unexpected(std::move(times).error());
    }
    VORELM_TRY(check_increasing_rows(*times, "the index of '" + std::string(key) + "'"));
    const ValueColumn values = VORELM_TRY(pandas_values(entry, key, decimals));
    return make_tuple(times->array.get(), values);
  }
  // A tuple is passed on as it is, even if it offers the Arrow interface.
  if (!PyTuple_Check(entry) && has_arrow_interface(entry)) {
    std::shared_ptr<ArrowData> data = VORELM_TRY(import_arrow(entry, key));
    // With exactly two columns, the value column is whichever is not the time column: time 0 gives
    // value 1, and time 1 gives value 0.
    if (data->column_count() != 2) {
      return Unexpected(python_error(PyExc_TypeError, entry_columns_message(key, data->column_count())));
    }
    const size_t time = VORELM_TRY(arrow_time_column(*data, "the table under key '" + std::string(key) + "'"));
    const size_t value = 1 - time;
    SecondTimes times = VORELM_TRY(arrow_second_times(*data, time, "the time column of '" + std::string(key) + "'"));
    VORELM_TRY(check_increasing_rows(times, "the table under key '" + std::string(key) + "'"));
    const ValueColumn values = VORELM_TRY(arrow_value_column(data, value, decimals, key));
    return make_tuple(times.array.get(), values);
  }
  // Anything else is left for the decoding to accept or refuse.
  return PyRef::borrow(entry);
}

Result<PyRef> table_entries(PyObject* table, PyObject* keys, PyObject* decimals) {
  const TimeseriesInput input = VORELM_TRY(TimeseriesInput::from(table, decimals));
  PyRef result = PyRef::steal(PyDict_New());
  if (!result) return Unexpected(fetch_python_error());
  std::vector<PyRef> names;
  // Without keys, only a table can say which columns hold values, so a dict is refused here.
  if (keys == Py_None) {
    if (!input.table_) return Unexpected(with_note(conversion_error(table, "table"), kTableNote));
    names = VORELM_TRY(input.table_->value_keys());
  } else {
    // Given keys are read as a list of strings and made into new str objects, so entries are keyed
    // by str whatever the input.
    for (std::string& key : VORELM_TRY(to_text_list(keys))) {
      PyRef name = new_text(key);
      if (!name) return Unexpected(fetch_python_error());
      names.push_back(std::move(name));
    }
  }
  // Entries go into the result in the order of `names`. The first missing key or bad entry ends
  // the call, and the partly filled dict is released.
  for (const PyRef& name : names) {
    const std::string_view text = VORELM_TRY(to_text(name.get()));
    PyRef entry = VORELM_TRY(input.entry(name.get(), text));
    if (PyDict_SetItem(result.get(), name.get(), entry.get()) < 0) return Unexpected(fetch_python_error());
  }
  return result;
}

PyObject* table_entries_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The signature is parsed once from the doc text; its three parameters map to table, keys and
  // decimals, in that order.
  static const MethodSignature signature(text_signature(kTableEntriesDoc));
  return run_frame([&]() -> Result<PyRef> {
    BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    return table_entries(bound.get(0), bound.get(1), bound.get(2));
  });
}

}  // namespace vorelm
