// The stored-form methods of SealedParameters, Expression and Condition: pickling
// state (__getstate__ / __setstate__) and, for sealed parameters, the JSON form. Each
// class lists its entries with the macros below in its method table.
#pragma once

#include <Python.h>

namespace vorelm {

// Its first line is also the signature from_json binds its arguments by.
inline constexpr char kSealedFromJsonDoc[] = "from_json(data)\n--\n\n";

PyObject* sealed_parameters_to_json(PyObject* self, PyObject* unused);
PyObject* sealed_parameters_from_json(PyObject* unused, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* sealed_parameters_getstate(PyObject* self, PyObject* unused);
PyObject* sealed_parameters_setstate(PyObject* self, PyObject* state);

PyObject* expression_getstate(PyObject* self, PyObject* unused);
PyObject* expression_setstate(PyObject* self, PyObject* state);
PyObject* condition_getstate(PyObject* self, PyObject* unused);
PyObject* condition_setstate(PyObject* self, PyObject* state);

}  // namespace vorelm

#define VORELM_SEALED_PARAMETERS_STORED_FORM_METHODS                                                         \
  {"to_json", ::vorelm::sealed_parameters_to_json, METH_NOARGS, "to_json($self)\n--\n\n"},                   \
      {"from_json", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(                              \
                        ::vorelm::sealed_parameters_from_json)),                                             \
       METH_FASTCALL | METH_KEYWORDS | METH_STATIC, ::vorelm::kSealedFromJsonDoc},                           \
      {"__getstate__", ::vorelm::sealed_parameters_getstate, METH_NOARGS, "__getstate__($self)\n--\n\n"},    \
      {"__setstate__", ::vorelm::sealed_parameters_setstate, METH_O, "__setstate__($self, state)\n--\n\n"}

#define VORELM_EXPRESSION_STATE_METHODS                                                                      \
  {"__setstate__", ::vorelm::expression_setstate, METH_O, "__setstate__($self, state)\n--\n\n"},             \
      {"__getstate__", ::vorelm::expression_getstate, METH_NOARGS, "__getstate__($self)\n--\n\n"}

#define VORELM_CONDITION_STATE_METHODS                                                                       \
  {"__setstate__", ::vorelm::condition_setstate, METH_O, "__setstate__($self, state)\n--\n\n"},              \
      {"__getstate__", ::vorelm::condition_getstate, METH_NOARGS, "__getstate__($self)\n--\n\n"}
