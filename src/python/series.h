// vorelm.Series: an append-only recording of one simulator field, checked once when
// points are added so that evaluation reads it in place.
//
// Times are whole seconds since 1970-01-01T00:00:00Z (0 to 4294967295) and strictly
// increase; values are int64 at the series' fixed decimals (0 to 28). A Series is
// accepted wherever the `timeseries` dict of eval takes an int64 tuple and gives the same
// results and errors as the tuple of its arrays.
#pragma once

#include <optional>

#include "eval/recorded_series.h"
#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

Result<PyTypeObject*> series_type();

// What a Series that keeps a bounded history no longer holds: its points up to
// `last_dropped` (seconds since 1970-01-01T00:00:00Z); every later point is kept.
struct DroppedHistory {
  uint32_t last_dropped;
};

// The points of a Series read in place, and the object that keeps their memory alive and
// unchanged (the series itself may move to larger memory as it grows). `owner` is null
// for an empty series.
struct SeriesPoints {
  RecordedSeriesView view;
  PyRef owner;
  std::optional<DroppedHistory> dropped;
};

// The points of `object` when it is a Series; std::nullopt for any other object.
std::optional<SeriesPoints> series_points(PyObject* object);

}  // namespace vorelm
