// Notes for the data errors of eval's `timeseries` input: what was received under the
// key (type, dtype, shape, contiguity), what is expected in Python terms, and the line
// that fixes it. Built only once decoding has failed, through attribute access rather
// than the array API, so the decoding path pays nothing for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "py_ref.h"
#include "support/error.h"

namespace vorelm {

// An entry with none of the accepted shapes; `series` when a time series was needed.
Error with_shape_notes(Error error, PyObject* entry, std::string_view key, bool series);

// A values (or times) array that is a strided view.
Error with_contiguity_notes(Error error, PyObject* array, std::string_view key, std::string_view role);

// Times that do not strictly increase: the first index `index` whose time is not after
// the one before.
Error with_order_notes(Error error, std::string_view key, std::size_t index, uint32_t before, uint32_t at);

// An object-array element that is not an integer (`element`).
Error with_element_notes(Error error, std::string_view key, PyObject* element);

// What a Series refuses, with the line that fixes it:
// a time or a value that is not an integer (`time` says which),
Error with_point_notes(Error error, PyObject* received, bool time);
// a times or values column of another dtype,
Error with_column_notes(Error error, PyObject* column, bool times);
// times that do not strictly increase, within the new points or past the series' last
// (`time` is the first that does not).
Error with_series_order_notes(Error error, bool past_last, uint32_t time);

// For a time before 2000 or after 2100, the note that says it looks like another unit.
std::optional<std::string> unit_mistake_note(uint32_t time);

}  // namespace vorelm
