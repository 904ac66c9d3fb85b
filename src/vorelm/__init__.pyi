from vorelm._vorelm import ArrowArrayExportable as ArrowArrayExportable
from vorelm._vorelm import ArrowStreamExportable as ArrowStreamExportable
from vorelm._vorelm import Column as Column
from vorelm._vorelm import Condition as Condition
from vorelm._vorelm import Decimals as Decimals
from vorelm._vorelm import EmptyTimeseriesError as EmptyTimeseriesError
from vorelm._vorelm import ExplainedWindow as ExplainedWindow
from vorelm._vorelm import Explanation as Explanation
from vorelm._vorelm import Expression as Expression
from vorelm._vorelm import full_version as full_version
from vorelm._vorelm import Instant as Instant
from vorelm._vorelm import Instants as Instants
from vorelm._vorelm import InvalidDatatypeError as InvalidDatatypeError
from vorelm._vorelm import LastUpdateTimes as LastUpdateTimes
from vorelm._vorelm import MismatchDataSizeError as MismatchDataSizeError
from vorelm._vorelm import MissingDataError as MissingDataError
from vorelm._vorelm import Parameters as Parameters
from vorelm._vorelm import SealedParameters as SealedParameters
from vorelm._vorelm import Series as Series
from vorelm._vorelm import SyntaxTree as SyntaxTree
from vorelm._vorelm import table_entries as table_entries
from vorelm._vorelm import Timeseries as Timeseries
from vorelm._vorelm import TimeseriesEntry as TimeseriesEntry
from vorelm.metric_set import MetricSet as MetricSet
from vorelm.sweeps import SweepError as SweepError
from vorelm.sweeps import SweepResult as SweepResult
from vorelm.sweeps import sweep as sweep

__version__: str

__all__: list[str]
