"""Replay results as pandas objects (replay's output='pandas' and 'pandas-decimal').

The module calls these with what it computed: a float64 array, a bool array (masked
where an input had no point yet) or a `vorelm.Column`, and the instants as a datetime64
array. pandas, and pyarrow for exact decimals, are optional extras: without them the
call says which to install.
"""

from __future__ import annotations

import importlib
from types import ModuleType
from typing import Any

import numpy as np


def require(module: str, extra: str, purpose: str) -> ModuleType:
    """Imports `module`, or raises ImportError naming the extra that installs it."""
    try:
        return importlib.import_module(module)
    except ImportError as missing:
        raise ImportError(
            f"{purpose} needs {module}: pip install 'vorelm[{extra}]' (or: pip install {module})"
        ) from missing


def pandas_series(values: Any, times: np.ndarray, given: Any) -> Any:
    """`values` as a pandas Series indexed by `given` when it is a DatetimeIndex (the
    caller's own index, so that the result aligns with the frame it came from), else by
    `times` in UTC."""
    pd = require("pandas", "pandas", "a pandas result")
    index = given if isinstance(given, pd.DatetimeIndex) else pd.DatetimeIndex(times).tz_localize("UTC")
    if hasattr(values, "__arrow_c_array__"):
        pa = require("pyarrow", "arrow", "a pandas result of exact decimals")
        data = pd.arrays.ArrowExtensionArray(pa.array(values))
    elif isinstance(values, np.ma.MaskedArray):
        data = pd.arrays.BooleanArray(np.ma.getdata(values), np.ma.getmaskarray(values))
    else:
        data = values
    return pd.Series(data, index=index, copy=False)
