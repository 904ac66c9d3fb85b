/*
 * Holds the module's state in one static ModuleState and fills its caches on first need: interned
 * strings, the decimal.Decimal type and small Decimal integers. decimal_to_python chooses among
 * three routes to a Decimal object: a cached object for a small integer, Decimal(int) for other
 * integers below 2^63, and Decimal(str) for everything else.
 */
#include "module_state.h"

#include "python_error.h"

namespace vorelm {

ModuleState& module_state() {
  // A function-local static, built on the first call.
  static ModuleState state;
  return state;
}

Result<PyObject*> interned_text(std::string_view text) {
  ModuleState& state = module_state();
  std::string key(text);
  // Repeated calls with the same text return the same borrowed pointer. The map keeps the
  // reference and never releases it.
  if (auto found = state.interned.find(key); found != state.interned.end()) return found->second;
  PyObject* str = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  // Nothing is stored on failure, so a later call tries again.
  if (str == nullptr) return Unexpected(fetch_python_error());
  PyUnicode_InternInPlace(&str);
  state.interned.emplace(std::move(key), str);
  return str;
}

Result<PyObject*> python_decimal_type() {
  ModuleState& state = module_state();
  if (state.decimal_type == nullptr) {
    // The module reference is dropped on return, while decimal_type keeps its own reference from
    // GetAttr.
    PyRef decimal_module = PyRef::steal(PyImport_ImportModule("decimal"));
    if (!decimal_module) return Unexpected(fetch_python_error());
    state.decimal_type = PyObject_GetAttrString(decimal_module.get(), "Decimal");
    if (state.decimal_type == nullptr) return Unexpected(fetch_python_error());
  }
  return state.decimal_type;
}

namespace {

// decimal.Decimal(argument), an int or a str.
Result<PyRef> construct_decimal(PyObject* argument) {
  PyObject* type = VORELM_TRY(python_decimal_type());
  PyRef value = PyRef::steal(PyObject_CallOneArg(type, argument));
  if (!value) return Unexpected(fetch_python_error());
  return value;
}

// An integer from 64-bit magnitude and sign; Decimal(int) reads its digits without the
// text round trip and gives the same object as Decimal(its text).
Result<PyRef> integer_decimal(uint64_t magnitude, bool negative) {
  // The caller's check keeps the magnitude below 2^63, so negating it as a long long does not
  // overflow.
  PyRef integer = PyRef::steal(negative ? PyLong_FromLongLong(-static_cast<long long>(magnitude))
                                        : PyLong_FromUnsignedLongLong(magnitude));
  if (!integer) return Unexpected(fetch_python_error());
  return construct_decimal(integer.get());
}

Result<PyRef> text_decimal(std::string_view canonical_text) {
  PyRef text = new_text(canonical_text);
  if (!text) return Unexpected(fetch_python_error());
  return construct_decimal(text.get());
}

}  // namespace

Result<PyRef> decimal_to_python(const Decimal& value) {
  const UInt128 mantissa = value.mantissa();
  const bool negative = value.is_sign_negative();
  // An integer (negative zero aside: an int has no sign of zero) below 2^63.
  if (value.scale() == 0 && mantissa >> 63 == 0 && !(negative && mantissa == 0)) {
    const auto magnitude = static_cast<uint64_t>(mantissa);
    // Index = 256 ± magnitude: -5 maps to 251 and 256 maps to 512, the last of the 513 slots.
    // Negative zero was excluded above, so zero always maps to 256.
    if (magnitude <= ModuleState::kCachedIntegers) {
      PyObject*& slot =
          module_state().small_decimals[ModuleState::kCachedIntegers + (negative ? -1 : 1) * static_cast<int>(magnitude)];
      // The new object's reference moves into the slot; on failure the slot stays null and a later
      // call retries.
      if (slot == nullptr) slot = VORELM_TRY(integer_decimal(magnitude, negative)).release();
      return PyRef::borrow(slot);
    }
    return integer_decimal(magnitude, negative);
  }
  // Text keeps the scale and the sign of zero, so 1.50 and -0 come out as decimal.Decimal makes
  // them.
  return text_decimal(value.to_string());
}

}  // namespace vorelm
