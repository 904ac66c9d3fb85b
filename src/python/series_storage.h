// The memory of a Series: its times and values arrays with room to grow, held by a Python
// object so that the NumPy arrays a series hands out can keep that memory alive (as
// their base) after the series has moved on to larger memory.
//
// Points once written are never changed: appends write past the last point. Copies of a
// series share its storage: each series reads its own range of points, and only the
// series whose points end where the storage's written points end (`length`) may append
// there; any other moves its points to memory of its own first. Memory is resized in
// place only while one series is its sole holder; as soon as a copy, an array or an
// evaluation holds it too, growing allocates new memory and leaves the old untouched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

struct SeriesStorageObject {
  PyObject_HEAD
  uint32_t* times;
  int64_t* values;
  // Apart, since a growth that fails halfway leaves one array larger than the other.
  size_t times_capacity;
  size_t values_capacity;
  // The points written: every series over this storage ends at or before it.
  size_t length;

  // The points both arrays have room for.
  size_t capacity() const;
};

// The range of a storage's points that one series reads.
struct PointSpan {
  size_t begin = 0;
  size_t end = 0;
  size_t size() const { return end - begin; }
};

// Makes room for `count` more points after `points` of `storage` (which may be null),
// so that the series reading `points` may write them in place: that series' points end
// where the storage's do, and the capacity holds them. Otherwise its points move to new
// memory (or, for the sole holder, to the front of its own), and `points` is updated to
// where they are now. Grows at least twofold, so that appending one point at a time
// costs amortised constant time; an exact size when that is more (a bulk addition).
// MemoryError when memory runs out, leaving everything as it was. Runs no Python code.
Result<void> reserve_points(PyRef& storage, PointSpan& points, size_t count);

// New storage holding exactly `size` points copied from `times` and `values`.
Result<PyRef> copy_points(const uint32_t* times, const int64_t* values, size_t size);

}  // namespace vorelm
