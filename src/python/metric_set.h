// Several compiled objects evaluated together over one `timeseries` dict: the module
// functions behind vorelm.MetricSet. Each field the members read is looked up and
// decoded once for all of them, and a plain function over the same window of the same
// field is computed once (see eval/shared_reads.h); in a replay, each entry is decoded
// once for every member. The results are those of the members' own eval and replay.
#pragma once

#include <Python.h>

namespace vorelm {

inline constexpr char kEvaluateTogetherDoc[] =
    "_evaluate_together(members, parameters, timeseries, last_update_time, current_time, decimals=None)\n--\n\n"
    "The eval of each member (a sequence of Expression and Condition objects), as a list, reading the "
    "timeseries once for all";
// The parameters of Expression.replay first, at the same places, since the members' replay
// reads them from the bound arguments. Conditions give the form of `output`: Arrow for
// 'arrow', pandas for 'pandas' and 'pandas-decimal', NumPy arrays otherwise.
inline constexpr char kReplayTogetherDoc[] =
    "_replay_together(parameters, timeseries, last_update_time, instants, before_data='raise', "
    "output='decimal', decimals=None, members=None)\n--\n\n"
    "The replay of each member, as a list, decoding the timeseries once for all";

PyObject* evaluate_together(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* replay_together(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace vorelm
