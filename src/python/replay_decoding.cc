// The replay's decoding of the `timeseries` entries (declared in timeseries_input.h).
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "exceptions.h"
#include "input_notes.h"
#include "python_error.h"
#include "series.h"
#include "timeseries_input.h"
#include "tuple_entry.h"

namespace vorelm {

using namespace entry_decoding;

namespace {

// A tuple entry decoded whole. Holds the entry, so its arrays outlive the replay.
class RecordedTuple final : public RecordedEntry {
 public:
  // Built once by decode. In the object form, the values are the doubles from bounded_to_double,
  // and elements that failed conversion stay at zero.
  const TimeSeries& points() const override { return points_; }

  // The int64 form reads the raw item again on each call and scales it by the entry's decimals.
  // The object form returns the element's recorded conversion failure, or else the Number stored
  // by decode.
  Result<Number> exact_value(size_t i) const override {
    if (kind_ == ValuesKind::Int64) {
      const int64_t value = read_item<int64_t>(static_cast<const char*>(PyArray_DATA(tuple_.values)),
                                               static_cast<npy_intp>(i));
      return Number::from_optional(Decimal::from_int64_scaled(value, tuple_.decimals));
    }
    if (const ElementFailure* failure = failure_at(i)) return Unexpected(element_error(Extraction::InstantObject, *failure));
    return numbers_[i];
  }

  // A series read may use only the points before the first element that is not an integer. For
  // example, failures at 3 and 7 give a limit of 3. With no failures, there is no limit.
  size_t series_cut_limit() const override { return failures_.empty() ? SIZE_MAX : failures_.front().index; }

  // A cut of `count` points fails only when it reaches the first failure. With the first failure
  // at index 3, a count of 3 passes and a count of 4 fails.
  Result<void> check_series_cut(size_t count) const override {
    if (failures_.empty() || failures_.front().index >= count) return {};
    return Unexpected(element_error(Extraction::SeriesObject, failures_.front()));
  }

  // The int64 form converts every value in one call. The object form converts element by element,
  // and a non-integer is recorded rather than ending the decode, so reads of the other points
  // still succeed. Failures are pushed in rising index order, which failure_at's binary search
  // needs.
  static Result<std::unique_ptr<RecordedTuple>> decode(PyObject* entry, const TupleEntry& tuple, ValuesKind kind,
                                                       std::string_view key) {
    auto recorded = std::unique_ptr<RecordedTuple>(new RecordedTuple(entry, tuple, kind, key));
    const PointRange all{0, static_cast<size_t>(tuple.size)};
    std::vector<double> values;
    if (kind == ValuesKind::Int64) {
      values = VORELM_TRY(int64_series_values(tuple, all, key));
    } else {
      values.resize(static_cast<size_t>(tuple.size));
      recorded->numbers_.resize(static_cast<size_t>(tuple.size));
      for (npy_intp i = 0; i < tuple.size; ++i) {
        // Borrowed into an owning reference, so the failure record keeps the element alive for its
        // notes.
        PyRef element = PyRef::borrow(*static_cast<PyObject**>(PyArray_GETPTR1(tuple.values, i)));
        Result<PyRef> integer = to_python_integer(element.get());
        if (!integer) {
          // As eval: an exception of the caller's own (a KeyError from __index__) is raised as it is.
          if (must_pass_through(integer.error())) return Unexpected(std::move(integer).error());
          recorded->failures_.push_back(ElementFailure{static_cast<size_t>(i), integer.error().message(), element});
          continue;
        }
        // Unlike a non-integer element, a failure to bound the integer ends the whole decode.
        const BoundedInteger value = VORELM_TRY(bound_integer(integer->get()));
        values[static_cast<size_t>(i)] = bounded_to_double(value, tuple.decimals);
        recorded->numbers_[static_cast<size_t>(i)] = bounded_to_number(value, tuple.decimals);
      }
      // Caller code run by the conversions (__index__) may have reshaped the arrays.
      if (PyArray_DIM(tuple.values, 0) != tuple.size) return fail(arrays_changed_message(key));
    }
    // The instants are read only after the values. A disorder in them fails the entry, with a note
    // on the first out-of-order point.
    std::vector<UtcInstant> instants = VORELM_TRY(series_instants(tuple, all, key));
    Result<TimeSeries> points = make_series(std::move(instants), std::move(values), std::nullopt);
    if (!points) return Unexpected(with_first_disorder(std::move(points).error().context(building_series_context(key)), tuple, key));
    recorded->points_ = std::move(*points);
    return recorded;
  }

 private:
  // Keeps a reference to the entry, so the arrays in tuple_ stay alive as long as this record.
  RecordedTuple(PyObject* entry, const TupleEntry& tuple, ValuesKind kind, std::string_view key)
      : entry_(PyRef::borrow(entry)), tuple_(tuple), kind_(kind), key_(key) {}

  // An element that is not an integer, with the text of its conversion failure.
  struct ElementFailure {
    size_t index;
    std::string failure;
    PyRef element;
  };

  // Binary search on index; it is correct only because failures_ is in index order.
  const ElementFailure* failure_at(size_t i) const {
    auto found = std::lower_bound(failures_.begin(), failures_.end(), i,
                                  [](const ElementFailure& failure, size_t index) { return failure.index < index; });
    return found != failures_.end() && found->index == i ? &*found : nullptr;
  }

  // The error eval gives for the element, with the same notes.
  Error element_error(Extraction extraction, const ElementFailure& failure) const {
    return with_element_notes(data_error(DataErrorKind::InvalidDatatype,
                                         not_an_integer_message(extraction, key_, failure.failure)),
                              key_, failure.element.get());
  }

  PyRef entry_;
  TupleEntry tuple_;
  ValuesKind kind_;
  std::string key_;
  TimeSeries points_;
  std::vector<Number> numbers_;  // object form: the exact value of each point
  // Object form: the elements that are not integers, in index order.
  std::vector<ElementFailure> failures_;
};

// A recorded view with the object that keeps its memory alive.
class HeldViewEntry final : public RecordedEntry {
 public:
  // owner_ is declared before entry_, so it is destroyed after it, and the memory the view reads
  // stays alive while entry_ is torn down.
  HeldViewEntry(PyRef owner, std::unique_ptr<RecordedViewEntry> entry)
      : owner_(std::move(owner)), entry_(std::move(entry)) {}
  const TimeSeries& points() const override { return entry_->points(); }
  Result<Number> exact_value(size_t i) const override { return entry_->exact_value(i); }
  std::optional<RecordedSeriesView> recorded_view() const override { return entry_->recorded_view(); }
  std::span<const double> values() const override { return entry_->values(); }

 private:
  PyRef owner_;
  std::unique_ptr<RecordedViewEntry> entry_;
};

ReplayEntry failed_entry(Error error) { return ReplayEntry{std::move(error), std::nullopt, nullptr}; }

// On failure, nothing is added to `recorded`. On success, `recorded` owns the entry, and the
// returned raw pointer is valid as long as that vector's element lives.
ReplayEntry held_view_entry(PyRef owner, const RecordedSeriesView& view,
                            std::vector<std::unique_ptr<RecordedEntry>>& recorded) {
  Result<std::unique_ptr<RecordedViewEntry>> entry = RecordedViewEntry::make(view);
  if (!entry) return failed_entry(std::move(entry).error());
  recorded.push_back(std::make_unique<HeldViewEntry>(std::move(owner), std::move(*entry)));
  return ReplayEntry{std::nullopt, std::nullopt, recorded.back().get()};
}


}  // namespace

Error empty_series_error(std::string_view key) {
  return data_error(DataErrorKind::EmptyTimeseries, empty_series_message(key));
}

// Steps in order: a recorded series view is used as it is, then either tuple form is tried. A
// failed conversion falls back to a single instant value only for an instant read whose error need
// not pass through. Non-contiguous values are refused for both read kinds in the int64 form, but
// only for series reads in the object form. An int64 entry is read in place when in_place_view
// allows, and otherwise copied by RecordedTuple::decode.
ReplayEntry decode_replay_entry(PyObject* entry, std::string_view key, ReadKind kind,
                                std::vector<std::unique_ptr<RecordedEntry>>& recorded) {
  if (std::optional<SeriesPoints> points = series_points(entry)) {
    return held_view_entry(std::move(points->owner), points->view, recorded);
  }
  Result<SeriesTuple> series = convert_either_form(entry, key);
  if (!series) {
    if (kind == ReadKind::Series || must_pass_through(series.error())) return failed_entry(std::move(series).error());
    Result<Number> value = decode_instant_value(entry, key);
    if (!value) return failed_entry(std::move(value).error());
    return ReplayEntry{std::nullopt, *value, nullptr};
  }
  TupleEntry& tuple = series->tuple;
  // When both arrays are empty, the size check is skipped.
  const bool empty = PyArray_DIM(tuple.times, 0) == 0 && PyArray_DIM(tuple.values, 0) == 0;
  if (!empty) {
    if (Result<void> sizes = check_sizes(tuple, key); !sizes) return failed_entry(std::move(sizes).error());
  }
  // The layouts that eval refuses for this kind of read.
  auto* values = reinterpret_cast<PyObject*>(tuple.values);
  if (series->kind == ValuesKind::Int64 && !is_contiguous(tuple.values)) {
    const Extraction extraction = kind == ReadKind::Series ? Extraction::SeriesInt64 : Extraction::InstantInt64;
    return failed_entry(with_contiguity_notes(
        data_error(DataErrorKind::InvalidDatatype, not_contiguous_slice_message(extraction, key)), values, key, "values"));
  }
  if (series->kind == ValuesKind::Object && kind == ReadKind::Series && !is_contiguous(tuple.values)) {
    return failed_entry(with_contiguity_notes(
        data_error(DataErrorKind::InvalidDatatype, not_contiguous_slice_message(Extraction::SeriesObject, key)), values,
        key, "values"));
  }
  if (series->kind == ValuesKind::Int64) {
    if (std::optional<RecordedSeriesView> view = in_place_view(tuple)) {
      ReplayEntry held = held_view_entry(PyRef::borrow(entry), *view, recorded);
      // A view that cannot be built gets the same first-disorder note as a decoded tuple.
      if (held.error) held.error = with_first_disorder(std::move(*held.error), tuple, key);
      return held;
    }
  }
  Result<std::unique_ptr<RecordedTuple>> decoded = RecordedTuple::decode(entry, tuple, series->kind, key);
  if (!decoded) return failed_entry(std::move(decoded).error());
  recorded.push_back(std::move(*decoded));
  return ReplayEntry{std::nullopt, std::nullopt, recorded.back().get()};
}

}  // namespace vorelm
