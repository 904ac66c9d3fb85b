// The frame every method, constructor and module function runs in:
//
//   static PyObject* eval(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
//     static const MethodSignature signature(text_signature(kEvalDoc), "Expression");
//     return run_frame([&]() -> Result<PyRef> {
//       BoundArguments bound = VORELM_TRY(bind_arguments(signature, args, nargs, kwnames));
//       auto parameters = VORELM_TRY(bound.convert(0, to_instance<SealedParametersObject>));
//       ...
//     });
//   }
//
// where kEvalDoc is also the method's docstring in its PyMethodDef (text_signature.h).
// Binding follows the interpreter's own rules and wording for a Python function;
// conversion failures that are exactly TypeError gain the "argument 'name': " prefix;
// the body's error value becomes the Python exception (see raise_error), and a C++
// exception (a broken invariant, memory exhaustion) ends only this call.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "py_ref.h"
#include "python_error.h"
#include "support/error.h"
#include "text_signature.h"

namespace vorelm {

class MethodSignature {
 public:
  // The parameters of `text` (see text_signature.h), named "owner.name" in call-shape
  // errors ("Expression.eval"), or "name" without an owner (a module function).
  explicit MethodSignature(const TextSignature& text, std::string_view owner = {});
  // A class's constructor: the parameters of its docstring, named "Class.__new__".
  static MethodSignature constructor(const TextSignature& text);

  const std::string& qualified_name() const { return qualified_name_; }
  size_t size() const { return names_.size(); }
  size_t required() const { return required_; }
  size_t positional() const { return positional_; }
  size_t positional_only() const { return positional_only_; }
  bool has_self() const { return has_self_; }
  const std::string& name(size_t i) const { return names_[i]; }
  // The parameter index of a keyword, or -1 (also for a positional-only parameter).
  Result<ptrdiff_t> index_of(PyObject* keyword) const;

 private:
  std::string qualified_name_;
  std::vector<std::string> names_;
  size_t required_;
  size_t positional_;
  size_t positional_only_;
  bool has_self_;
  mutable std::vector<PyObject*> interned_;  // filled on first binding, kept forever
};

// Prefixes a conversion failure that is exactly TypeError with "argument 'name': ",
// keeping its __cause__; any other error is returned unchanged.
Error with_argument_name(std::string_view name, Error error);

// The arguments of one call, bound to their parameters (borrowed references; an
// omitted parameter with a default holds None).
class BoundArguments {
 public:
  explicit BoundArguments(const MethodSignature& signature) : signature_(&signature) {}

  PyObject* get(size_t i) const { return values_[i]; }

  // Runs `convert` (PyObject* -> Result<T>) on argument `i`, naming the parameter in a
  // TypeError.
  template <class Convert>
  auto convert(size_t i, Convert&& convert) const -> std::invoke_result_t<Convert, PyObject*> {
    auto result = convert(values_[i]);
    if (!result) return Unexpected(with_argument_name(signature_->name(i), std::move(result).error()));
    return result;
  }

 private:
  friend class ArgumentBinder;
  const MethodSignature* signature_;
  std::array<PyObject*, kMaxParameters> values_{};
};

// Vectorcall form (METH_FASTCALL | METH_KEYWORDS).
Result<BoundArguments> bind_arguments(const MethodSignature& signature, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames);
// Tuple and dictionary form (tp_new, tp_init).
Result<BoundArguments> bind_arguments(const MethodSignature& signature, PyObject* args, PyObject* kwargs);

// TypeError "<qualified name>() got an unexpected keyword argument 'k'".
Error unexpected_keyword_error(std::string_view qualified_name, PyObject* keyword);

// Runs `body` (returning Result<PyRef>) and returns its value as a new reference, or
// null with the Python exception raised.
template <class Body>
PyObject* run_frame(Body&& body) noexcept {
  try {
    Result<PyRef> result = body();
    if (!result) {
      raise_error(result.error());
    } else if (!*result) {
      raise_internal_failure("a method ended without a result");
    } else {
      return result->release();
    }
  } catch (...) {
    raise_current_cpp_exception();
  }
  return nullptr;
}

}  // namespace vorelm
