// The datetime C API lives in a per-file static (PyDateTimeAPI), so every use of it
// stays in this file.
#include "utc_datetime.h"

#include <datetime.h>

#include "conversions.h"
#include "python_error.h"

namespace vorelm {

namespace {

std::string naive_datetime_message() { return "expected a datetime with non-None tzinfo"; }
std::string not_utc_message() { return "expected datetime.timezone.utc"; }
std::string invalid_date_message() { return "invalid or out-of-range date"; }
std::string invalid_time_message() { return "invalid or out-of-range time"; }

}  // namespace

Result<void> init_datetime_api() {
  if (PyDateTimeAPI == nullptr) {
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) return Unexpected(fetch_python_error());
  }
  return {};
}

Result<UtcInstant> to_utc_datetime(PyObject* object) {
  if (!PyDateTime_Check(object)) return Unexpected(conversion_error(object, kDateTimeTypeName));
  // Held across the comparison: a zone's __eq__ is the caller's code, and may drop the last
  // other reference to the datetime (by clearing the list it came from) or to itself.
  const PyRef held = PyRef::borrow(object);
  const PyRef tzinfo = PyRef::borrow(PyDateTime_DATE_GET_TZINFO(object));
  if (tzinfo.get() == Py_None) return Unexpected(python_error(PyExc_TypeError, naive_datetime_message()));
  if (tzinfo.get() != PyDateTime_TimeZone_UTC) {
    // An equal zone (timezone(timedelta(0))) is UTC too.
    int equal = PyObject_RichCompareBool(tzinfo.get(), PyDateTime_TimeZone_UTC, Py_EQ);
    if (equal < 0) return Unexpected(fetch_python_error());
    if (equal == 0) return Unexpected(python_error(PyExc_ValueError, not_utc_message()));
  }
  int year = PyDateTime_GET_YEAR(object);
  int month = PyDateTime_GET_MONTH(object);
  int day = PyDateTime_GET_DAY(object);
  int hour = PyDateTime_DATE_GET_HOUR(object);
  int minute = PyDateTime_DATE_GET_MINUTE(object);
  int second = PyDateTime_DATE_GET_SECOND(object);
  int micro = PyDateTime_DATE_GET_MICROSECOND(object);
  // A datetime always holds valid fields; the checks guard the arithmetic below anyway.
  if (month < 1 || month > 12 || day < 1 || static_cast<uint32_t>(day) > days_in_month(year, month)) {
    return Unexpected(python_error(PyExc_ValueError, invalid_date_message()));
  }
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || micro < 0 ||
      micro > 999'999) {
    return Unexpected(python_error(PyExc_ValueError, invalid_time_message()));
  }
  CivilDateTime civil{year,
                      static_cast<uint32_t>(month),
                      static_cast<uint32_t>(day),
                      static_cast<uint32_t>(hour),
                      static_cast<uint32_t>(minute),
                      static_cast<uint32_t>(second),
                      static_cast<uint32_t>(micro) * 1000u};
  std::optional<UtcInstant> instant = from_civil(civil);
  if (!instant) return Unexpected(python_error(PyExc_ValueError, invalid_date_message()));
  return *instant;
}

bool is_plain_datetime(PyObject* object) { return PyDateTime_CheckExact(object); }

bool is_datetime(PyObject* object) { return PyDateTime_Check(object); }

Result<std::optional<UtcInstant>> to_optional_utc_datetime(PyObject* object) {
  if (object == Py_None) return std::optional<UtcInstant>();
  return VORELM_TRY(to_utc_datetime(object));
}

Result<PyRef> seconds_to_timedelta(int64_t seconds) {
  constexpr int64_t kDay = 86'400;
  const int64_t days = seconds / kDay;
  if (days > 999'999'999) return Unexpected(python_error(PyExc_OverflowError, "duration out of the timedelta range"));
  PyRef delta = PyRef::steal(PyDelta_FromDSU(static_cast<int>(days), static_cast<int>(seconds % kDay), 0));
  if (!delta) return Unexpected(fetch_python_error());
  return delta;
}

bool is_timedelta(PyObject* object) { return PyDelta_Check(object); }

int64_t timedelta_ceil_seconds(PyObject* timedelta) {
  const int64_t seconds = int64_t{PyDateTime_DELTA_GET_DAYS(timedelta)} * 86'400 + PyDateTime_DELTA_GET_SECONDS(timedelta);
  return seconds + (PyDateTime_DELTA_GET_MICROSECONDS(timedelta) > 0 ? 1 : 0);
}

}  // namespace vorelm
