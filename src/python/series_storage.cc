#include "series_storage.h"

#include <algorithm>
#include <cstring>

#include "vorelm/platform_config.h"

#if VORELM_HAVE_MREMAP
#include <sys/mman.h>
#endif

#include "class_support.h"
#include "module_state.h"
#include "python_error.h"

namespace vorelm {

namespace {

constexpr size_t kFirstCapacity = 16;

// ---- memory blocks -----------------------------------------------------------------------------
//
// A long recording's arrays live in mappings of their own, grown with mremap: the kernel
// moves the pages instead of copying them, so growing costs no copy and no moment with two
// copies alive. Through the allocator, a freed large block raises its threshold for mapping,
// after which large blocks come from its heap and every growth copies. Small arrays, and
// systems without mremap, use the allocator.

#if VORELM_HAVE_MREMAP
constexpr size_t kMappedBytes = size_t{1} << 20;

bool is_mapped(size_t bytes) { return bytes >= kMappedBytes; }

// Huge pages, where the system offers them on request, take one fault for what would
// otherwise be 512: filling a fresh mapping costs little more than the copy into it.
void advise_huge_pages(void* block, size_t bytes) {
#if defined(MADV_HUGEPAGE)
  madvise(block, bytes, MADV_HUGEPAGE);  // only advice: without huge pages the block still works
#endif
}

void* map_bytes(size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  advise_huge_pages(block, bytes);
  return block;
}
#else
bool is_mapped(size_t) { return false; }
void* map_bytes(size_t) { return nullptr; }
#endif

void* allocate_bytes(size_t bytes) { return is_mapped(bytes) ? map_bytes(bytes) : PyMem_RawMalloc(bytes); }

void free_bytes(void* block, size_t bytes) {
  if (block == nullptr) return;
#if VORELM_HAVE_MREMAP
  if (is_mapped(bytes)) {
    munmap(block, bytes);
    return;
  }
#endif
  PyMem_RawFree(block);
}

// The block holding `old_bytes`, grown to `new_bytes` (its contents kept), or null with
// the block untouched.
void* grow_bytes(void* block, size_t old_bytes, size_t new_bytes) {
#if VORELM_HAVE_MREMAP
  if (is_mapped(old_bytes)) {
    void* moved = mremap(block, old_bytes, new_bytes, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return nullptr;
    advise_huge_pages(moved, new_bytes);
    return moved;
  }
  if (is_mapped(new_bytes)) {
    void* mapped = map_bytes(new_bytes);
    if (mapped == nullptr) return nullptr;
    std::memcpy(mapped, block, old_bytes);
    PyMem_RawFree(block);
    return mapped;
  }
#endif
  (void)old_bytes;
  return PyMem_RawRealloc(block, new_bytes);
}

// ---- the storage object ---------------------------------------------------------------------------

void storage_dealloc(PyObject* self) {
  auto* storage = reinterpret_cast<SeriesStorageObject*>(self);
  PyTypeObject* type = Py_TYPE(self);
  free_bytes(storage->times, storage->times_capacity * sizeof(uint32_t));
  free_bytes(storage->values, storage->values_capacity * sizeof(int64_t));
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

Error out_of_memory() {
  PyErr_NoMemory();
  return fetch_python_error();
}

Result<SeriesStorageObject*> new_storage(size_t capacity) {
  PyTypeObject* type = VORELM_TRY(create_type_once(module_state().series_storage_type, storage_spec));
  PyRef object = PyRef::steal(type->tp_alloc(type, 0));  // zero-filled: no arrays yet
  if (!object) return Unexpected(fetch_python_error());
  auto* storage = reinterpret_cast<SeriesStorageObject*>(object.get());
  storage->times = static_cast<uint32_t*>(allocate_bytes(capacity * sizeof(uint32_t)));
  if (storage->times == nullptr) return Unexpected(out_of_memory());
  storage->times_capacity = capacity;
  storage->values = static_cast<int64_t*>(allocate_bytes(capacity * sizeof(int64_t)));
  if (storage->values == nullptr) return Unexpected(out_of_memory());
  storage->values_capacity = capacity;
  return reinterpret_cast<SeriesStorageObject*>(object.release());
}

// Grows both arrays where they are. A failure leaves the points as they were: an array
// already grown is only larger than the other.
Result<void> grow_in_place(SeriesStorageObject* storage, size_t capacity) {
  if (storage->times_capacity < capacity) {
    void* times = grow_bytes(storage->times, storage->times_capacity * sizeof(uint32_t), capacity * sizeof(uint32_t));
    if (times == nullptr) return Unexpected(out_of_memory());
    storage->times = static_cast<uint32_t*>(times);
    storage->times_capacity = capacity;
  }
  void* values = grow_bytes(storage->values, storage->values_capacity * sizeof(int64_t), capacity * sizeof(int64_t));
  if (values == nullptr) return Unexpected(out_of_memory());
  storage->values = static_cast<int64_t*>(values);
  storage->values_capacity = capacity;
  return {};
}

}  // namespace

size_t SeriesStorageObject::capacity() const { return std::min(times_capacity, values_capacity); }

Result<void> reserve_points(PyRef& storage, PointSpan& points, size_t count) {
  auto* current = reinterpret_cast<SeriesStorageObject*>(storage.get());
  const size_t kept = points.size();
  if (current != nullptr && current->length == points.end && current->capacity() - points.end >= count) return {};
  const size_t grown = std::max({kept + count, kept * 2, kFirstCapacity});
  if (current != nullptr && Py_REFCNT(storage.get()) == 1) {
    // The sole holder: points past this series' end belong to no one any more, and those
    // before its first (dropped history) are moved over when they are at least half.
    if (points.begin > 0 && points.begin >= kept) {
      std::memmove(current->times, current->times + points.begin, kept * sizeof(uint32_t));
      std::memmove(current->values, current->values + points.begin, kept * sizeof(int64_t));
      points = PointSpan{0, kept};
    }
    current->length = points.end;
    if (current->capacity() - points.end >= count) return {};
    return grow_in_place(current, std::max(grown, points.end + count));
  }
  SeriesStorageObject* fresh = VORELM_TRY(new_storage(grown));
  PyRef replacement = PyRef::steal(reinterpret_cast<PyObject*>(fresh));
  if (kept > 0) {
    std::memcpy(fresh->times, current->times + points.begin, kept * sizeof(uint32_t));
    std::memcpy(fresh->values, current->values + points.begin, kept * sizeof(int64_t));
  }
  fresh->length = kept;
  storage = std::move(replacement);
  points = PointSpan{0, kept};
  return {};
}

Result<PyRef> copy_points(const uint32_t* times, const int64_t* values, size_t size) {
  PyRef storage;
  if (size == 0) return storage;
  SeriesStorageObject* fresh = VORELM_TRY(new_storage(size));
  storage = PyRef::steal(reinterpret_cast<PyObject*>(fresh));
  std::memcpy(fresh->times, times, size * sizeof(uint32_t));
  std::memcpy(fresh->values, values, size * sizeof(int64_t));
  fresh->length = size;
  return storage;
}

}  // namespace vorelm
