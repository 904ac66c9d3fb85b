/*
 * Binds Python call arguments to a MethodSignature and reproduces the interpreter's TypeError
 * wording for malformed calls. Both bind_arguments forms, vectorcall and tuple/dict, feed one
 * ArgumentBinder. The binder stores positional values first, then each keyword, and finish then
 * checks the positional count and the missing required parameters, filling omitted defaults with
 * None. MethodSignature interns its parameter names on the first keyword lookup.
 * with_argument_name rewrites a conversion TypeError so that it names the parameter that failed.
 */
#include "frame.h"

#include "module_state.h"

namespace vorelm {

namespace {

// Quotes a name with single quotes, as the interpreter's messages do, giving for example
// 'decimals'.
std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

// Used only while an error message is being built. Any failure to turn the keyword into text is
// therefore cleared and shown as '?', so it does not replace the error being reported.
std::string keyword_text(PyObject* keyword) {
  PyRef text = PyRef::steal(PyObject_Str(keyword));
  if (!text) {
    PyErr_Clear();
    return "?";
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (data == nullptr) {
    PyErr_Clear();
    return "?";
  }
  return std::string(data, static_cast<size_t>(size));
}

Error call_shape_error(std::string message) { return python_error(PyExc_TypeError, message); }

std::string missing_arguments_message(const MethodSignature& signature, const std::vector<std::string>& missing) {
  std::string list;
  for (size_t i = 0; i < missing.size(); ++i) {
    // Joins the names as the interpreter does: two names give "'a' and 'b'", and three or more
    // take a serial comma, as in "'a', 'b', and 'c'". For three names, i=1 adds ", " because i+1=2
    // differs from 3, and i=2 adds ", and ".
    if (i > 0) list += missing.size() == 2 ? " and " : (i + 1 == missing.size() ? ", and " : ", ");
    list += quoted(missing[i]);
  }
  return signature.qualified_name() + "() missing " + std::to_string(missing.size()) + " required positional argument" +
         (missing.size() == 1 ? "" : "s") + ": " + list;
}

// Both bounds and the given count include self, as the interpreter's message does. With self,
// required 2 and positional 3, passing four arguments reads "takes from 3 to 4 positional
// arguments but 5 were given".
std::string too_many_positional_message(const MethodSignature& signature, size_t given) {
  size_t self = signature.has_self() ? 1 : 0;
  size_t most = signature.positional() + self;
  size_t least = signature.required() + self;
  std::string takes;
  bool plural = true;
  if (least != most) {
    takes = "from " + std::to_string(least) + " to " + std::to_string(most);
  } else {
    takes = std::to_string(most);
    // A fixed count is singular only when it is exactly one, while a range is always plural.
    plural = most != 1;
  }
  given += self;
  return signature.qualified_name() + "() takes " + takes + " positional argument" + (plural ? "s" : "") + " but " +
         std::to_string(given) + (given == 1 ? " was" : " were") + " given";
}

std::string multiple_values_message(const MethodSignature& signature, std::string_view name) {
  return signature.qualified_name() + "() got multiple values for argument " + quoted(name);
}

std::string keywords_must_be_strings_message(std::string_view qualified_name) {
  return std::string(qualified_name) + "() keywords must be strings";
}

}  // namespace

// An empty owner leaves the bare docstring name, which is the form used for module functions.
MethodSignature::MethodSignature(const TextSignature& text, std::string_view owner)
    : qualified_name_(owner.empty() ? std::string(text.name) : std::string(owner) + "." + std::string(text.name)),
      required_(text.required),
      positional_(text.positional),
      positional_only_(text.positional_only),
      has_self_(text.has_self) {
  for (size_t i = 0; i < text.size; ++i) names_.emplace_back(text.parameters[i]);
}

// Built without an owner, so the name becomes the docstring's own name followed by ".__new__".
MethodSignature MethodSignature::constructor(const TextSignature& text) {
  MethodSignature signature(text);
  signature.qualified_name_ += ".__new__";
  return signature;
}

void text_signature_detail::malformed(std::string_view doc, const char* why) {
  // Reports the fault through internal_failure and quotes only the docstring's first line, which
  // is the signature line.
  internal_failure("the signature line of \"" + std::string(doc.substr(0, doc.find('\n'))) + "\" is malformed: " + why);
}

Result<ptrdiff_t> MethodSignature::index_of(PyObject* keyword) const {
  // The sizes differ only until a lookup has interned every name. If interning fails, the function
  // returns before interned_ is assigned, so the next call tries again from scratch.
  if (interned_.size() != names_.size()) {
    std::vector<PyObject*> interned;
    for (const std::string& name : names_) interned.push_back(VORELM_TRY(interned_text(name)));
    interned_ = std::move(interned);
  }
  // Keywords written in source code arrive interned: a pointer comparison finds them.
  for (size_t i = positional_only_; i < interned_.size(); ++i) {
    if (interned_[i] == keyword) return static_cast<ptrdiff_t>(i);
  }
  // Falls back to a full Unicode comparison for keywords built at run time. PyUnicode_Compare also
  // returns -1 for "less than", so -1 counts as an error only when an exception is pending.
  for (size_t i = positional_only_; i < interned_.size(); ++i) {
    int equal = PyUnicode_Compare(interned_[i], keyword);
    if (equal == -1 && PyErr_Occurred()) return Unexpected(fetch_python_error());
    if (equal == 0) return static_cast<ptrdiff_t>(i);
  }
  // The caller turns -1 into unexpected_keyword_error.
  return -1;
}

Error unexpected_keyword_error(std::string_view qualified_name, PyObject* keyword) {
  return call_shape_error(std::string(qualified_name) + "() got an unexpected keyword argument " +
                          quoted(keyword_text(keyword)));
}

// Binds in the interpreter's order: positional values first, then keywords (an
// unknown or repeated one is reported first), then the positional count, then the
// missing required parameters.
class ArgumentBinder {
 public:
  explicit ArgumentBinder(const MethodSignature& signature) : bound_(signature), signature_(signature) {}

  void positional(PyObject* const* args, size_t nargs) {
    nargs_ = nargs;
    // Values past the signature's positional count are not stored. nargs_ keeps the real count so
    // that finish can report too many.
    for (size_t i = 0; i < nargs && i < signature_.positional(); ++i) bound_.values_[i] = args[i];
  }

  Result<void> keyword(PyObject* name, PyObject* value) {
    // Checked before the lookup because index_of compares only Unicode names. A dictionary passed
    // through the tuple/dict form can hold other key types.
    if (!PyUnicode_Check(name)) return Unexpected(call_shape_error(keywords_must_be_strings_message(signature_.qualified_name())));
    ptrdiff_t index = VORELM_TRY(signature_.index_of(name));
    if (index < 0) return Unexpected(unexpected_keyword_error(signature_.qualified_name(), name));
    // A slot already filled, by a positional value or an earlier keyword, means a duplicate.
    if (bound_.values_[static_cast<size_t>(index)] != nullptr) {
      return Unexpected(call_shape_error(multiple_values_message(signature_, signature_.name(static_cast<size_t>(index)))));
    }
    bound_.values_[static_cast<size_t>(index)] = value;
    return {};
  }

  Result<BoundArguments> finish() {
    // Too many positional arguments are reported only after every keyword has been bound, matching
    // the interpreter's order of complaints.
    if (nargs_ > signature_.positional()) return Unexpected(call_shape_error(too_many_positional_message(signature_, nargs_)));
    std::vector<std::string> missing;
    for (size_t i = 0; i < signature_.size(); ++i) {
      if (bound_.values_[i] != nullptr) continue;
      // Required parameters come first in the signature, so an empty slot below required() is
      // missing, and any later empty slot defaults to None.
      if (i < signature_.required()) {
        missing.push_back(signature_.name(i));
      } else {
        bound_.values_[i] = Py_None;
      }
    }
    if (!missing.empty()) return Unexpected(call_shape_error(missing_arguments_message(signature_, missing)));
    return bound_;
  }

 private:
  BoundArguments bound_;
  const MethodSignature& signature_;
  size_t nargs_ = 0;
};

Result<BoundArguments> bind_arguments(const MethodSignature& signature, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
  ArgumentBinder binder(signature);
  binder.positional(args, static_cast<size_t>(nargs));
  if (kwnames != nullptr) {
    Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
    // In the vectorcall convention, keyword values follow the nargs positional values in args, in
    // the same order as the names in kwnames.
    for (Py_ssize_t i = 0; i < count; ++i) VORELM_TRY(binder.keyword(PyTuple_GET_ITEM(kwnames, i), args[nargs + i]));
  }
  return binder.finish();
}

Result<BoundArguments> bind_arguments(const MethodSignature& signature, PyObject* args, PyObject* kwargs) {
  ArgumentBinder binder(signature);
  Py_ssize_t nargs = args != nullptr ? PyTuple_GET_SIZE(args) : 0;
  // Points into the tuple's own item storage, and is taken only when the tuple is non-empty.
  if (nargs > 0) binder.positional(&PyTuple_GET_ITEM(args, 0), static_cast<size_t>(nargs));
  if (kwargs != nullptr) {
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &position, &key, &value)) VORELM_TRY(binder.keyword(key, value));
  }
  return binder.finish();
}

Error with_argument_name(std::string_view name, Error error) {
  PyObject* failed = sole_python_exception(error);
  // Only an exception whose class is exactly TypeError is renamed. Subclasses and all other errors
  // pass through unchanged.
  if (failed == nullptr || Py_TYPE(failed) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) return error;
  PyRef reason = PyRef::steal(PyObject_Str(failed));
  // From here on, any failure while building the new exception returns that new Python error in
  // place of the original one.
  if (!reason) return fetch_python_error();
  // The %.200s format cuts the parameter name at 200 bytes in the message.
  PyRef message = PyRef::steal(PyUnicode_FromFormat("argument '%.200s': %U", std::string(name).c_str(), reason.get()));
  if (!message) return fetch_python_error();
  PyRef renamed = PyRef::steal(PyObject_CallOneArg(PyExc_TypeError, message.get()));
  if (!renamed) return fetch_python_error();
  // The original exception's __cause__ is carried over to the renamed TypeError.
  if (PyObject* cause = PyException_GetCause(failed)) PyException_SetCause(renamed.get(), cause);  // steals
  return python_exception_error(std::move(renamed)).with_help_of(error);
}

}  // namespace vorelm
