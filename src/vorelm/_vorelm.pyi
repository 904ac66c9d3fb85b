import datetime
import decimal
from typing import Any, Iterable, Literal, Protocol, Sequence, TypeAlias, TypedDict, overload

import numpy as np
import numpy.typing as npt

__all__: list[str]

# SyntaxTree, Explanation, ExplainedWindow, TimeseriesEntry and Timeseries exist for type
# checkers only: use them in annotations under `from __future__ import annotations` or
# `if typing.TYPE_CHECKING:`.

class SyntaxTree(TypedDict):
    """A node of the display tree: a label in which "{}" marks each child, and the children."""

    args: list[SyntaxTree]
    name: str

class ExplainedWindow(TypedDict):
    """The window of an aggregation whose NaN reached the result, against the series it cut
    (instants as RFC 3339 text)."""

    key: str
    begin: str
    end: str
    points: int
    points_in_window: int
    first: str | None
    last: str | None

class Explanation(TypedDict):
    """What `Expression.explain` returns. All but `result`, `operands` and `calls` are None
    when the result is not None; `line`, `column` and `excerpt` are None when the place is not
    known (a text restored from a pickle)."""

    result: decimal.Decimal | None
    text: str | None
    operation: str | None
    cause: str | None
    line: int | None
    column: int | None
    excerpt: str | None
    operands: list[decimal.Decimal | None]
    calls: list[str]
    window: ExplainedWindow | None

# One entry of the `timeseries` dictionary given to `eval`: an exact integer, a value whose str()
# is a decimal number, (times as uint32 seconds since the epoch, int64 or object array of
# Python ints, number of decimals), or a recorded Series.
TimeseriesEntry: TypeAlias = (
    int
    | decimal.Decimal
    | float
    | str
    | tuple[npt.NDArray[np.uint32], npt.NDArray[np.int64] | npt.NDArray[np.object_], int]
    | Series
    | ArrowStreamExportable
    | ArrowArrayExportable
)

class ArrowStreamExportable(Protocol):
    """Anything offering an Arrow stream through the PyCapsule interface (pyarrow and Polars tables,
    pandas DataFrames, DuckDB results)."""

    def __arrow_c_stream__(self, requested_schema: object | None = None) -> object: ...

class ArrowArrayExportable(Protocol):
    """Anything offering an Arrow array through the PyCapsule interface (pyarrow arrays and record batches)."""

    def __arrow_c_array__(self, requested_schema: object | None = None) -> tuple[object, object]: ...

# `eval` takes a real dict, or a whole table (a pandas or Polars DataFrame, an Arrow table) whose
# columns are named by field keys; dict values are typed Any because dict is invariant, so a
# dict[str, tuple[...]] built by the caller would otherwise not be accepted.
Timeseries: TypeAlias = dict[str, Any] | ArrowStreamExportable | ArrowArrayExportable

# The decimal count of float columns: one for every float column, or one per key (which integer
# columns then take too).
Decimals: TypeAlias = int | dict[str, int] | None

# One instant: an aware UTC datetime (a pandas Timestamp is one) or a numpy.datetime64 (read as UTC).
Instant: TypeAlias = datetime.datetime | np.datetime64

# The instants of `replay`: instants, a datetime64 array (any unit), integer seconds since the
# epoch, Arrow timestamps or dates; a pandas DatetimeIndex is accepted too (naive ones read as UTC).
Instants: TypeAlias = (
    Sequence[Instant]
    | npt.NDArray[np.datetime64]
    | npt.NDArray[np.integer[Any]]
    | ArrowArrayExportable
    | ArrowStreamExportable
)
# The last-update time of `replay`: one for every instant, or one per instant (None, NaT and
# masked elements for no update).
LastUpdateTimes: TypeAlias = (
    Instant
    | None
    | Sequence[Instant | None]
    | npt.NDArray[np.datetime64]
    | npt.NDArray[np.integer[Any]]
    | ArrowArrayExportable
    | ArrowStreamExportable
)

class MissingDataError(Exception):
    """A required field is missing during the evaluation."""

class InvalidDatatypeError(Exception):
    """The required field has been found but does not match the expected type."""

class MismatchDataSizeError(Exception):
    """The sizes of the timestamps and values arrays do not match."""

class EmptyTimeseriesError(Exception):
    """The timeseries is empty."""

def full_version() -> str: ...
def table_entries(
    table: ArrowStreamExportable | ArrowArrayExportable, keys: Sequence[str] | None = None, decimals: Decimals = None
) -> dict[str, tuple[npt.NDArray[np.uint32], npt.NDArray[np.int64] | npt.NDArray[np.object_], int]]:
    """The columns of a table as (times, values, decimals) tuples by column name, as eval reads them: all
    the value columns, or those named in keys."""

__version__: str
class Parameters:
    def __init__(self, start_date: datetime.datetime) -> None: ...
    def add_protocol_json(self, config: str, name: str, parameters: Sequence[str]) -> None: ...
    def add_protocol_yaml(self, config: str, name: str, parameters: Sequence[str]) -> None: ...
    def add_uniswap_v2_protocol(
        self, name: str, token0: str, token1: str, address: str | None = None
    ) -> None: ...
    def add_uniswap_v3_protocol(
        self, name: str, token0: str, token1: str, address: str | None = None
    ) -> None: ...
    def add_compound_v2_protocol(self, tokens: Sequence[tuple[str, str | None]]) -> None: ...
    def add_aave_v3_protocol(self, tokens: Sequence[tuple[str, str | None]]) -> None: ...
    def add_curve_stable_protocol(
        self, name: str, tokens: Sequence[str], address: str | None = None
    ) -> None: ...
    def add_curve_crypto_protocol(
        self, name: str, tokens: Sequence[str], address: str | None = None
    ) -> None: ...
    def add_common(self, tokens: Sequence[str]) -> None: ...
    def add_agents(self, agents: Sequence[str]) -> None: ...
    def add_agent_variables(self, agent_name: str, variables: Sequence[str]) -> None: ...
    def add_custom_function(self, function: str) -> None: ...
    def seal(self) -> SealedParameters: ...

class SealedParameters:
    def __init__(self) -> None: ...
    def to_json(self) -> str: ...
    @staticmethod
    def from_json(data: str) -> SealedParameters: ...
    def __getstate__(self) -> bytes: ...
    def __setstate__(self, state: bytes) -> None: ...

class Expression:
    @overload
    def __init__(self) -> None: ...
    @overload
    def __init__(self, input: str, parameters: SealedParameters, /) -> None: ...
    @property
    def text(self) -> str | None: ...
    def expected_data(self, parameters: SealedParameters) -> dict[str, bool]: ...
    def expected_time_range(self, parameters: SealedParameters) -> list[str]: ...
    def lookback(self, parameters: SealedParameters) -> dict[str, datetime.timedelta | None]: ...
    def eval(
        self,
        parameters: SealedParameters,
        timeseries: Timeseries,
        last_update_time: Instant | None,
        current_time: Instant,
        *,
        decimals: Decimals = None,
    ) -> decimal.Decimal | None: ...
    @overload
    def replay(
        self,
        parameters: SealedParameters,
        timeseries: Timeseries,
        last_update_time: LastUpdateTimes,
        instants: Instants,
        *,
        before_data: Literal["raise", "missing"] = "raise",
        output: Literal["decimal"] = "decimal",
        decimals: Decimals = None,
    ) -> list[decimal.Decimal | None]: ...
    @overload
    def replay(
        self,
        parameters: SealedParameters,
        timeseries: Timeseries,
        last_update_time: LastUpdateTimes,
        instants: Instants,
        *,
        before_data: Literal["raise", "missing"] = "raise",
        output: Literal["float"],
        decimals: Decimals = None,
    ) -> npt.NDArray[np.float64]: ...
    @overload
    def replay(
        self,
        parameters: SealedParameters,
        timeseries: Timeseries,
        last_update_time: LastUpdateTimes,
        instants: Instants,
        *,
        before_data: Literal["raise", "missing"] = "raise",
        output: Literal["arrow"],
        decimals: Decimals = None,
    ) -> Column: ...
    @overload
    def replay(
        self,
        parameters: SealedParameters,
        timeseries: Timeseries,
        last_update_time: LastUpdateTimes,
        instants: Instants,
        *,
        before_data: Literal["raise", "missing"] = "raise",
        output: Literal["pandas", "pandas-decimal"],
        decimals: Decimals = None,
    ) -> Any: ...
    def __setstate__(self, state: bytes) -> None: ...
    def __getstate__(self) -> bytes: ...
    @staticmethod
    def get_syntax_tree(input: str, parameters: SealedParameters) -> SyntaxTree: ...
    def explain(
        self,
        parameters: SealedParameters,
        timeseries: Timeseries,
        last_update_time: Instant | None,
        current_time: Instant,
        *,
        decimals: Decimals = None,
    ) -> Explanation: ...

class Condition:
    @overload
    def __init__(self) -> None: ...
    @overload
    def __init__(self, input: str, parameters: SealedParameters, /) -> None: ...
    @property
    def text(self) -> str | None: ...
    def expected_data(self, parameters: SealedParameters) -> dict[str, bool]: ...
    def expected_time_range(self, parameters: SealedParameters) -> list[str]: ...
    def lookback(self, parameters: SealedParameters) -> dict[str, datetime.timedelta | None]: ...
    def eval(
        self,
        parameters: SealedParameters,
        timeseries: Timeseries,
        last_update_time: Instant | None,
        current_time: Instant,
        *,
        decimals: Decimals = None,
    ) -> bool: ...
    @overload
    def replay(
        self,
        parameters: SealedParameters,
        timeseries: Timeseries,
        last_update_time: LastUpdateTimes,
        instants: Instants,
        *,
        before_data: Literal["raise"] = "raise",
        output: Literal["numpy"] = "numpy",
        decimals: Decimals = None,
    ) -> npt.NDArray[np.bool_]: ...
    @overload
    def replay(
        self,
        parameters: SealedParameters,
        timeseries: Timeseries,
        last_update_time: LastUpdateTimes,
        instants: Instants,
        *,
        before_data: Literal["missing"],
        output: Literal["numpy"] = "numpy",
        decimals: Decimals = None,
    ) -> np.ma.MaskedArray[Any, np.dtype[np.bool_]]: ...
    @overload
    def replay(
        self,
        parameters: SealedParameters,
        timeseries: Timeseries,
        last_update_time: LastUpdateTimes,
        instants: Instants,
        *,
        before_data: Literal["raise", "missing"] = "raise",
        output: Literal["arrow"],
        decimals: Decimals = None,
    ) -> Column: ...
    @overload
    def replay(
        self,
        parameters: SealedParameters,
        timeseries: Timeseries,
        last_update_time: LastUpdateTimes,
        instants: Instants,
        *,
        before_data: Literal["raise", "missing"] = "raise",
        output: Literal["pandas"],
        decimals: Decimals = None,
    ) -> Any: ...
    def __setstate__(self, state: bytes) -> None: ...
    def __getstate__(self) -> bytes: ...
    @staticmethod
    def get_syntax_tree(input: str, parameters: SealedParameters) -> SyntaxTree: ...

class Series:
    """An append-only recording of one simulator field: strictly increasing times (whole seconds
    since 1970-01-01 UTC, 0 to 4294967295) and int64 values at fixed decimals (0 to 28). Accepted by
    `eval` wherever an int64 tuple is, with the same results; checked when points are added, read in
    place when evaluated."""

    def __init__(
        self,
        decimals: int,
        *,
        history: datetime.timedelta | Expression | Condition | Iterable[Expression | Condition] | None = None,
        key: str | None = None,
        parameters: SealedParameters | None = None,
    ) -> None: ...
    @staticmethod
    def from_arrays(
        times: npt.ArrayLike | Sequence[int] | Instants, values: npt.ArrayLike | Sequence[int], decimals: int
    ) -> Series:
        """A new series holding the points of two arrays or sequences of integers, checked once; times may
        also be instants in whole seconds."""
    @staticmethod
    def from_floats(
        times: npt.ArrayLike | Sequence[int] | Instants, values: npt.ArrayLike | Sequence[float], decimals: int
    ) -> Series:
        """A new series holding float values, each rounded half to even at `decimals` digits (exactly,
        from its binary value); NaN and infinities are refused."""
    def append(self, time: int | Instant, value: int, /) -> None: ...
    def extend(
        self, times: npt.ArrayLike | Sequence[int] | Instants, values: npt.ArrayLike | Sequence[int]
    ) -> None: ...
    def __len__(self) -> int: ...
    @property
    def decimals(self) -> int: ...
    @property
    def times(self) -> npt.NDArray[np.uint32]:
        """The recorded times, read-only and without a copy; later appends leave it unchanged."""
    @property
    def values(self) -> npt.NDArray[np.int64]:
        """The recorded values, read-only and without a copy; later appends leave it unchanged."""
    def __copy__(self) -> Series: ...
    def __deepcopy__(self, memo: Any, /) -> Series: ...
    def __reduce__(
        self,
    ) -> tuple[type[Series], tuple[int], tuple[bytes, bytes] | tuple[bytes, bytes, int | None, int | None]]: ...
    def __setstate__(
        self, state: tuple[bytes, bytes] | tuple[bytes, bytes, int | None, int | None], /
    ) -> None: ...

class Column:
    """An exact result column (`replay(..., output="arrow")`) that pyarrow, Polars and pandas read
    through the Arrow PyCapsule interface without a copy: `pyarrow.array(column)`. Numbers are
    decimal128(38, scale) at the largest scale among them (decimal256(76, scale) when a value needs
    more than 38 digits there); truth values are bool; None is null."""

    def __arrow_c_array__(self, requested_schema: object | None = None) -> tuple[object, object]: ...
    def __len__(self) -> int: ...
    @property
    def null_count(self) -> int: ...
    @property
    def type(self) -> str: ...
