/*
 * Creates the module's exception types on first use and keeps them in module state: the four data
 * errors, described by a table indexed by DataErrorKind, and an internal-failure type derived from
 * BaseException. create_once makes a type only while its slot is empty, so later calls get back
 * the same object.
 */
#include "exceptions.h"

#include "module_state.h"
#include "python_error.h"

namespace vorelm {

namespace {

struct DataErrorInfo {
  const char* qualified_name;
  const char* short_name;
  const char* doc;
};

// The rows must stay in the order of the DataErrorKind enumerators, because the kind's numeric
// value indexes this table directly.
constexpr DataErrorInfo kDataErrors[] = {
    {"vorelm.MissingDataError", "MissingDataError", "A required field is missing during the evaluation."},
    {"vorelm.InvalidDatatypeError", "InvalidDatatypeError",
     "The required field has been found but does not match the expected type."},
    {"vorelm.MismatchDataSizeError", "MismatchDataSizeError",
     "The sizes of the timestamps and values arrays do not match."},
    {"vorelm.EmptyTimeseriesError", "EmptyTimeseriesError", "The timeseries is empty."},
};

Result<PyObject*> create_once(PyObject*& slot, const char* name, const char* doc, PyObject* base) {
  if (slot == nullptr) {
    // The new reference returned is kept in the slot; when creation fails, the slot stays null, so
    // the next call tries again.
    slot = PyErr_NewExceptionWithDoc(name, doc, base, nullptr);
    if (slot == nullptr) return Unexpected(fetch_python_error());
  }
  return slot;
}

}  // namespace

const char* data_error_name(DataErrorKind kind) { return kDataErrors[static_cast<size_t>(kind)].short_name; }

Result<PyObject*> data_error_type(DataErrorKind kind) {
  const DataErrorInfo& info = kDataErrors[static_cast<size_t>(kind)];
  return create_once(module_state().data_error_types[static_cast<size_t>(kind)], info.qualified_name, info.doc,
                     PyExc_Exception);
}

Error data_error(DataErrorKind kind, std::string_view message) {
  Result<PyObject*> type = data_error_type(kind);
  // When the type itself cannot be created, that creation failure is returned in place of the data
  // error.
  if (!type) return std::move(type).error();
  return python_error(*type, message);
}

Result<PyObject*> internal_failure_type() {
  return create_once(module_state().internal_failure_type, "vorelm.InternalFailure",
                     "An internal invariant of vorelm was broken; the call that met it was abandoned.",
                     PyExc_BaseException);
}

}  // namespace vorelm
