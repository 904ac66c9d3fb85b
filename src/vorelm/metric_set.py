"""A set of named metrics and conditions evaluated together over the same data."""

from __future__ import annotations

import datetime
import decimal
from collections.abc import Iterator, Mapping
from typing import TYPE_CHECKING, Any, Literal

from vorelm import _vorelm
from vorelm._vorelm import Condition, Expression, SealedParameters

if TYPE_CHECKING:  # names of the stubs only
    from vorelm._vorelm import Decimals, Instants, LastUpdateTimes, Timeseries

# The module's private functions behind the set, which the stubs leave out.
_extension: Any = _vorelm

Compiled = Expression | Condition


def compile_text(text: str, parameters: SealedParameters) -> Compiled:
    """An expression, or a condition when the text is not an expression."""
    try:
        return Expression(text, parameters)
    except RuntimeError as as_expression:
        try:
            return Condition(text, parameters)
        except RuntimeError:
            raise as_expression from None


class MetricSet(Mapping[str, Compiled]):
    """Named expressions and conditions evaluated in one pass over each `timeseries` dict.

    Each field that the members read is looked up and decoded once for all of them, and a
    function over the same window of the same field is computed once (at one instant; a
    replay decodes each entry once for all members). Results are those of each member's own
    `eval` and `replay`. Texts are compiled against `parameters` (a text that is not an
    expression is compiled as a condition; an error gets a note naming its metric). The set
    pickles as its members do.
    """

    def __init__(self, metrics: Mapping[str, str | Compiled], parameters: SealedParameters | None = None) -> None:
        members: dict[str, Compiled] = {}
        for name, metric in metrics.items():
            if isinstance(metric, str):
                if parameters is None:
                    raise TypeError(f"metric {name!r} is a text: give the parameters to compile it against")
                try:
                    metric = compile_text(metric, parameters)
                except RuntimeError as exc:
                    exc.add_note(f"in metric {name!r}")
                    raise
            elif not isinstance(metric, (Expression, Condition)):
                raise TypeError(f"metric {name!r} must be a text, an Expression or a Condition, not {type(metric).__name__}")
            members[str(name)] = metric
        self._members = members
        self._sequence = tuple(members.values())

    def __getitem__(self, name: str) -> Compiled:
        return self._members[name]

    def __iter__(self) -> Iterator[str]:
        return iter(self._members)

    def __len__(self) -> int:
        return len(self._members)

    def __repr__(self) -> str:
        return f"<vorelm.MetricSet {', '.join(self._members)}>"

    def __getstate__(self) -> dict[str, Compiled]:
        return self._members

    def __setstate__(self, members: dict[str, Compiled]) -> None:
        self._members = members
        self._sequence = tuple(members.values())

    def eval(
        self,
        parameters: SealedParameters,
        timeseries: Timeseries,
        last_update_time: datetime.datetime | None,
        current_time: datetime.datetime,
        *,
        decimals: Decimals = None,
    ) -> dict[str, decimal.Decimal | bool | None]:
        """Each member's `eval`, by name (`timeseries` and `decimals` as `Expression.eval` takes them)."""
        results = _extension._evaluate_together(
            self._sequence, parameters, timeseries, last_update_time, current_time, decimals
        )
        return dict(zip(self._members, results))

    def replay(
        self,
        parameters: SealedParameters,
        timeseries: Timeseries,
        last_update_time: LastUpdateTimes,
        instants: Instants,
        *,
        before_data: Literal["raise", "missing"] = "raise",
        output: Literal["decimal", "float", "arrow", "pandas", "pandas-decimal"] = "decimal",
        decimals: Decimals = None,
    ) -> dict[str, Any]:
        """Each member's `replay`, by name: the arguments as `Expression.replay` takes them, and
        conditions in the same form ("arrow" and "pandas" as theirs, NumPy arrays otherwise)."""
        results = _extension._replay_together(
            parameters, timeseries, last_update_time, instants, before_data, output, decimals, self._sequence
        )
        return dict(zip(self._members, results))

    def expected_data(self, parameters: SealedParameters) -> dict[str, bool]:
        """The fields that any member reads: True where one of them needs a series."""
        fields: dict[str, bool] = {}
        for member in self._sequence:
            for key, series in member.expected_data(parameters).items():
                fields[key] = fields.get(key, False) or series
        return fields
