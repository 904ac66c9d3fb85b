from vorelm._vorelm import *  # noqa: F401,F403
from vorelm._vorelm import __all__  # noqa: F401
from vorelm._vorelm import __version__  # noqa: F401

# Work over many runs, in the Python package on top of the module (see vorelm.sweeps).
from vorelm.metric_set import MetricSet  # noqa: F401,E402
from vorelm.sweeps import SweepError, SweepResult, sweep  # noqa: F401,E402

__doc__ = ""
