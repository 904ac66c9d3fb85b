// Several compiled objects evaluated together over one `timeseries` dict: the module
// functions behind vorelm.MetricSet. Each field the members read is looked up and
// decoded once for all of them, and a plain function over the same window of the same
// field is computed once (see eval/shared_reads.h); in a replay, each entry is decoded
// once for every member. The results are those of the members' own eval and replay.
#pragma once

#include <Python.h>

namespace vorelm {

inline constexpr char kEvaluateTogetherDoc[] =
    "_evaluate_together(members, parameters, timeseries, last_update_time, current_time)\n--\n\n"
    "The eval of each member (a sequence of Expression and Condition objects), as a list, reading the "
    "timeseries once for all";
// `output` sits where Expression.replay and Condition.replay bind theirs (the sixth
// parameter after self), since the members' replay reads it from the bound arguments;
// the conditions are given `condition_output` there.
inline constexpr char kReplayTogetherDoc[] =
    "_replay_together(members, parameters, timeseries, last_update_time, instants, output='decimal', "
    "before_data='raise', condition_output='numpy')\n--\n\n"
    "The replay of each member, as a list, decoding the timeseries once for all";

PyObject* evaluate_together(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* replay_together(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace vorelm
