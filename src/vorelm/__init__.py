from vorelm._vorelm import *  # noqa: F401,F403
from vorelm._vorelm import __all__  # noqa: F401
from vorelm._vorelm import __version__  # noqa: F401

__doc__ = ""
