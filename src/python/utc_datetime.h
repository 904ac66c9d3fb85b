// datetime.datetime arguments in UTC.
#pragma once

#include <optional>
#include <string>

#include "py_ref.h"
#include "support/error.h"
#include "support/time.h"

namespace vorelm {

// Loads the datetime C API; run once at module initialisation, before any conversion.
Result<void> init_datetime_api();

// A datetime whose tzinfo equals datetime.timezone.utc.
//   not a datetime:   TypeError, the conversion message (expected 'datetime')
//   tzinfo is None:   TypeError "expected a datetime with non-None tzinfo"
//   another tzinfo:   ValueError "expected datetime.timezone.utc"
Result<UtcInstant> to_utc_datetime(PyObject* object);
// Whether `object` is a datetime.datetime itself (not a subclass such as pandas' Timestamp).
bool is_plain_datetime(PyObject* object);
// Whether `object` is a datetime.datetime or an instance of a subclass.
bool is_datetime(PyObject* object);
// None is absent; anything else as above.
Result<std::optional<UtcInstant>> to_optional_utc_datetime(PyObject* object);

// datetime.timedelta(seconds=seconds).
Result<PyRef> seconds_to_timedelta(int64_t seconds);
// Whether `object` is a datetime.timedelta, and its length in whole seconds, a fraction
// counted as a whole second (a duration of history to keep errs on keeping more).
bool is_timedelta(PyObject* object);
int64_t timedelta_ceil_seconds(PyObject* timedelta);

}  // namespace vorelm
