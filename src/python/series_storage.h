// The memory of a Series: its times and values arrays with room to grow, held by a Python
// object so that the NumPy arrays a series hands out can keep that memory alive (as
// their base) after the series has moved on to larger memory.
//
// Points once written are never changed: appends write past the last point. Memory is
// resized in place only while the series is its sole holder; as soon as an array or an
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

  // The points both arrays have room for.
  size_t capacity() const;
};

// Makes room for `needed` points in `storage`, which holds `size` points and may be
// null. Grows at least twofold, so that appending one point at a time costs amortised
// constant time and never more than twice the points' memory; an exact `needed` when
// that is more (a bulk addition). MemoryError when memory runs out, leaving it as it was.
Result<void> reserve_points(PyRef& storage, size_t size, size_t needed);

// New storage holding exactly `size` points copied from `times` and `values`.
Result<PyRef> copy_points(const uint32_t* times, const int64_t* values, size_t size);

}  // namespace vorelm
