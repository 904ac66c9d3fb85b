/*
 * Wraps a finished result column in a Python object and hands its memory to Arrow readers through
 * the PyCapsule interface without a copy. A ColumnData is built once by decimal_column_data or
 * bool_column_data, moved into new_column, and from then on is reached through a shared_ptr to
 * const. Each call to __arrow_c_array__ makes a fresh schema capsule and array capsule, and each
 * exported struct keeps its own share of that ColumnData in its private data. A struct's share is
 * dropped only by its release callback, run either by a consumer that moved the struct out or by
 * the capsule's destructor.
 */
#include "arrow_column.h"

#include <memory>
#include <utility>

#include "arrow_abi.h"
#include "class_support.h"
#include "frame.h"
#include "module_state.h"
#include "python_error.h"

namespace vorelm {

namespace {

// Capsule names of the PyCapsule interface; PyCapsule_GetPointer in the destructors below fails
// unless the capsule carries the same name.
constexpr const char* kSchemaCapsule = "arrow_schema";
constexpr const char* kArrayCapsule = "arrow_array";

// Laid out as allocate_object expects: PyObject_HEAD, then a Body whose shared_ptr is constructed
// by allocate_object and destroyed by deallocate_object.
struct ColumnObject {
  PyObject_HEAD
  struct Body {
    std::shared_ptr<const ColumnData> data;
  } body;
};

// The cast is unchecked, so this is valid only for vorelm.Column instances; every caller here is a
// slot or method of that type.
const std::shared_ptr<const ColumnData>& data_of(PyObject* self) {
  return reinterpret_cast<ColumnObject*>(self)->body.data;
}

// ---- export ---------------------------------------------------------------------------------
//
// Each exported struct owns a share of the column; its release callback drops that share
// and marks the struct released. A capsule whose struct no consumer moved out releases
// it when the capsule goes.

struct ExportedSchema {
  // The exported schema's format points at data->format.c_str(), so this share keeps that text
  // alive until the struct is released.
  std::shared_ptr<const ColumnData> data;  // holds the format text
};

struct ExportedArray {
  std::shared_ptr<const ColumnData> data;
  // ArrowArray::buffers points at this array, so it lives in the private data: index 0 is the
  // validity bitmap, index 1 the values.
  const void* buffers[2];
};

// What an empty column's data buffer points at: readers may expect a non-null address.
alignas(64) const std::byte kNoValues[64] = {};

// Deleting the private data drops this struct's share of the column; the null release marks the
// struct released, which the capsule destructor checks.
void release_schema(ArrowSchema* schema) {
  delete static_cast<ExportedSchema*>(schema->private_data);
  schema->private_data = nullptr;
  schema->release = nullptr;
}

void release_array(ArrowArray* array) {
  delete static_cast<ExportedArray*>(array->private_data);
  array->private_data = nullptr;
  array->release = nullptr;
}

// A consumer that moved the struct out left release null, so it is only freed here; otherwise it
// is released first. A name mismatch makes GetPointer return null with an exception set, reported
// as unraisable since a destructor cannot raise.
void schema_capsule_destructor(PyObject* capsule) {
  auto* schema = static_cast<ArrowSchema*>(PyCapsule_GetPointer(capsule, kSchemaCapsule));
  if (schema == nullptr) return PyErr_WriteUnraisable(capsule);
  if (schema->release != nullptr) schema->release(schema);
  delete schema;
}

void array_capsule_destructor(PyObject* capsule) {
  auto* array = static_cast<ArrowArray*>(PyCapsule_GetPointer(capsule, kArrayCapsule));
  if (array == nullptr) return PyErr_WriteUnraisable(capsule);
  if (array->release != nullptr) array->release(array);
  delete array;
}

// Empty name, nullable flag, no children. If the capsule cannot be made, release_schema drops the
// share and make_unique frees the struct.
Result<PyRef> schema_capsule(const std::shared_ptr<const ColumnData>& data) {
  auto schema = std::make_unique<ArrowSchema>();
  *schema = ArrowSchema{data->format.c_str(), "", nullptr, kArrowFlagNullable, 0, nullptr, nullptr,
                        release_schema, new ExportedSchema{data}};
  PyRef capsule = PyRef::steal(PyCapsule_New(schema.get(), kSchemaCapsule, schema_capsule_destructor));
  if (!capsule) {
    release_schema(schema.get());
    return Unexpected(fetch_python_error());
  }
  // From here the capsule destructor frees the struct.
  schema.release();  // the capsule's now
  return capsule;
}

Result<PyRef> array_capsule(const std::shared_ptr<const ColumnData>& data) {
  // Made before the ArrowArray so that buffers[] has a fixed address for array->buffers.
  auto* exported = new ExportedArray{data, {}};
  // A null bitmap pointer tells readers that every value is valid.
  exported->buffers[0] = data->validity.empty() ? nullptr : data->validity.data();
  exported->buffers[1] = data->data.empty() ? kNoValues : data->data.data();
  auto array = std::make_unique<ArrowArray>();
  *array = ArrowArray{static_cast<int64_t>(data->size),
                      static_cast<int64_t>(data->missing_count),
                      0,
                      2,
                      0,
                      exported->buffers,
                      nullptr,
                      nullptr,
                      release_array,
                      exported};
  PyRef capsule = PyRef::steal(PyCapsule_New(array.get(), kArrayCapsule, array_capsule_destructor));
  if (!capsule) {
    release_array(array.get());
    return Unexpected(fetch_python_error());
  }
  array.release();
  return capsule;
}

// ---- methods -------------------------------------------------------------------------------

constexpr char kColumnDoc[] =
    "An exact result column (replay with output='arrow'), read by pyarrow, Polars, pandas and any\n"
    "reader of the Arrow PyCapsule interface without a copy: pyarrow.array(column), polars.Series(column).\n"
    "Numbers are decimal128(38, scale) at the largest scale among them (decimal256(76, scale) when a\n"
    "value needs more than 38 digits there); truth values are bool; None is null.";
constexpr char kArrowArrayDoc[] =
    "__arrow_c_array__($self, requested_schema=None)\n--\n\n"
    "The column as a pair of PyCapsules (schema, array) of the Arrow C data interface. The column\n"
    "is exported as it is: a requested schema is not applied.";

// requested_schema is bound, then ignored. If the array capsule or the tuple fails, the capsules
// already made are dropped and their destructors release the structs; PyTuple_Pack takes its own
// references, so the PyRefs still drop theirs.
PyObject* column_arrow_c_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const MethodSignature signature(text_signature(kArrowArrayDoc), "Column");
  return run_frame([&]() -> Result<PyRef> {
    VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
    const std::shared_ptr<const ColumnData>& data = data_of(self);
    PyRef schema = VORELM_TRY(schema_capsule(data));
    PyRef array = VORELM_TRY(array_capsule(data));
    PyRef pair = PyRef::steal(PyTuple_Pack(2, schema.get(), array.get()));
    if (!pair) return Unexpected(fetch_python_error());
    return pair;
  });
}

Py_ssize_t column_length(PyObject* self) { return static_cast<Py_ssize_t>(data_of(self)->size); }

// A three-value decimal column with one null shows <vorelm.Column decimal128(38, 6) len=3 null=1>.
PyObject* column_repr(PyObject* self) {
  const ColumnData& data = *data_of(self);
  const std::string text = "<vorelm.Column " + data.type_name + " len=" + std::to_string(data.size) +
                           " null=" + std::to_string(data.missing_count) + ">";
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* column_null_count(PyObject* self, void*) { return PyLong_FromSize_t(data_of(self)->missing_count); }

PyObject* column_type_name(PyObject* self, void*) {
  const std::string& name = data_of(self)->type_name;
  return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
}

// The fast-call function is cast through a plain function pointer to PyCFunction; the flags tell
// the interpreter its real signature.
PyMethodDef column_methods[] = {
    {"__arrow_c_array__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(column_arrow_c_array)),
     METH_FASTCALL | METH_KEYWORDS, kArrowArrayDoc},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef column_getset[] = {
    {"null_count", column_null_count, nullptr, const_cast<char*>("The number of null (None) values."), nullptr},
    {"type", column_type_name, nullptr, const_cast<char*>("The Arrow type: 'decimal128(38, 6)', 'bool', ..."),
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// With no tp_new and DISALLOW_INSTANTIATION, Python code cannot call vorelm.Column(); instances
// come only from new_column.
PyType_Slot column_slots[] = {
    {Py_tp_doc, const_cast<char*>(kColumnDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(deallocate_object<ColumnObject>)},
    {Py_tp_repr, reinterpret_cast<void*>(column_repr)},
    {Py_tp_methods, column_methods},
    {Py_tp_getset, column_getset},
    {Py_sq_length, reinterpret_cast<void*>(column_length)},
    {0, nullptr},
};

// Made by replay only: no tp_new.
PyType_Spec column_spec = {
    "vorelm.Column",
    sizeof(ColumnObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    column_slots,
};

}  // namespace

// A width of 16 bytes selects decimal128, any other width the 256 suffix. Precision 38, scale 6
// gives d:38,6 and decimal128(38, 6); width 32, precision 76 gives d:76,6,256 and decimal256(76,
// 6). The buffers are moved out of the argument, not copied.
ColumnData decimal_column_data(DecimalColumn column) {
  const std::string precision = std::to_string(column.precision());
  const std::string scale = std::to_string(column.scale);
  ColumnData data;
  const bool narrow = column.width == 16;
  data.format = "d:" + precision + "," + scale + (narrow ? "" : ",256");
  data.type_name = (narrow ? "decimal128(" : "decimal256(") + precision + ", " + scale + ")";
  data.size = column.size;
  data.missing_count = column.missing_count;
  data.validity = std::move(column.validity);
  data.data = std::move(column.data);
  return data;
}

// missing_count is left to validity_bits, since nothing else here sets it; pack_bits turns the
// bytes into the bit-packed values that format b reads.
ColumnData bool_column_data(std::span<const uint8_t> values, std::span<const uint8_t> missing) {
  ColumnData data;
  data.format = "b";
  data.type_name = "bool";
  data.size = values.size();
  data.validity = validity_bits(missing, data.missing_count);
  data.data = pack_bits(values);
  return data;
}

// Created on first use and kept in module state, so all columns share one type.
Result<PyTypeObject*> column_type() { return create_type_once(module_state().column_type, column_spec); }

// result owns the object before the data is set, so any later failure drops it.
Result<PyRef> new_column(ColumnData data) {
  PyTypeObject* type = VORELM_TRY(column_type());
  ColumnObject* object = VORELM_TRY(allocate_object<ColumnObject>(type));
  PyRef result = PyRef::steal(reinterpret_cast<PyObject*>(object));
  object->body.data = std::make_shared<const ColumnData>(std::move(data));
  return result;
}

}  // namespace vorelm
