#include "series_storage.h"

#include <algorithm>
#include <cstring>

#include "class_support.h"
#include "python_error.h"

namespace vorelm {

namespace {

constexpr size_t kFirstCapacity = 16;

void storage_dealloc(PyObject* self) {
  auto* storage = reinterpret_cast<SeriesStorageObject*>(self);
  PyTypeObject* type = Py_TYPE(self);
  PyMem_RawFree(storage->times);
  PyMem_RawFree(storage->values);
  type->tp_free(self);
  Py_DECREF(type);
}

PyType_Slot storage_slots[] = {
    {Py_tp_doc, const_cast<char*>("The memory of a Series, kept alive by the arrays it handed out.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(storage_dealloc)},
    {0, nullptr},
};

// Not created from Python: no tp_new.
PyType_Spec storage_spec = {
    "vorelm._SeriesStorage",
    sizeof(SeriesStorageObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    storage_slots,
};

PyTypeObject* storage_type_slot = nullptr;

Result<SeriesStorageObject*> new_storage(size_t capacity) {
  PyTypeObject* type = VORELM_TRY(create_type_once(storage_type_slot, storage_spec));
  PyRef object = PyRef::steal(type->tp_alloc(type, 0));  // zero-filled: null arrays
  if (!object) return Unexpected(fetch_python_error());
  auto* storage = reinterpret_cast<SeriesStorageObject*>(object.get());
  if (capacity > 0) {
    storage->times = static_cast<uint32_t*>(PyMem_RawMalloc(capacity * sizeof(uint32_t)));
    storage->values = static_cast<int64_t*>(PyMem_RawMalloc(capacity * sizeof(int64_t)));
    if (storage->times == nullptr || storage->values == nullptr) {
      PyErr_NoMemory();
      return Unexpected(fetch_python_error());
    }
    storage->capacity = capacity;
  }
  return reinterpret_cast<SeriesStorageObject*>(object.release());
}

// Resizes both arrays where they are (for large blocks the allocator remaps pages rather
// than copying them). A failure leaves the capacity as it was: an array already grown is
// only larger than the capacity says.
Result<void> resize_in_place(SeriesStorageObject* storage, size_t capacity) {
  void* times = PyMem_RawRealloc(storage->times, capacity * sizeof(uint32_t));
  if (times != nullptr) storage->times = static_cast<uint32_t*>(times);
  void* values = times == nullptr ? nullptr : PyMem_RawRealloc(storage->values, capacity * sizeof(int64_t));
  if (values == nullptr) {
    PyErr_NoMemory();
    return Unexpected(fetch_python_error());
  }
  storage->values = static_cast<int64_t*>(values);
  storage->capacity = capacity;
  return {};
}

}  // namespace

Result<void> reserve_points(PyRef& storage, size_t size, size_t needed) {
  auto* current = reinterpret_cast<SeriesStorageObject*>(storage.get());
  const size_t capacity = current == nullptr ? 0 : current->capacity;
  if (needed <= capacity) return {};
  const size_t grown = std::max({needed, capacity * 2, kFirstCapacity});
  if (current != nullptr && Py_REFCNT(storage.get()) == 1) return resize_in_place(current, grown);
  SeriesStorageObject* fresh = VORELM_TRY(new_storage(grown));
  PyRef replacement = PyRef::steal(reinterpret_cast<PyObject*>(fresh));
  if (size > 0) {
    std::memcpy(fresh->times, current->times, size * sizeof(uint32_t));
    std::memcpy(fresh->values, current->values, size * sizeof(int64_t));
  }
  storage = std::move(replacement);
  return {};
}

Result<PyRef> copy_points(const uint32_t* times, const int64_t* values, size_t size) {
  PyRef storage;
  if (size == 0) return storage;
  SeriesStorageObject* fresh = VORELM_TRY(new_storage(size));
  storage = PyRef::steal(reinterpret_cast<PyObject*>(fresh));
  std::memcpy(fresh->times, times, size * sizeof(uint32_t));
  std::memcpy(fresh->values, values, size * sizeof(int64_t));
  return storage;
}

}  // namespace vorelm
