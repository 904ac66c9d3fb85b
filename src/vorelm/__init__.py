from vorelm._vorelm import *  # noqa: F401,F403
from vorelm._vorelm import __all__  # noqa: F401
from vorelm._vorelm import __version__  # noqa: F401

# Work over many runs, in the Python package on top of the module (see vorelm.sweeps).
from vorelm.metric_set import MetricSet  # noqa: F401,E402

# The sweep machinery pulls in process pools and archive readers; it is imported on first use so
# that `import vorelm` stays cheap for the many programs that never sweep.
_SWEEP_NAMES = ("SweepError", "SweepResult", "sweep")


def __getattr__(name: str) -> object:
    if name in _SWEEP_NAMES:
        from vorelm import sweeps

        value = getattr(sweeps, name)
        globals()[name] = value
        return value
    raise AttributeError(f"module 'vorelm' has no attribute {name!r}")


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(_SWEEP_NAMES))


__doc__ = ""
