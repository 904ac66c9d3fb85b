import os
import subprocess
import sys

import pytest


@pytest.fixture
def run_python():
    """Runs `code` in a fresh interpreter with the logging variables replaced by `env`.

    `env` maps names to str or bytes values (bytes reach the child unchanged, for
    values that are not valid UTF-8); a name mapped to None is removed.
    """

    def run(code, env=None):
        child_env = {k: v for k, v in os.environb.items() if k not in (b"VORELM_LOG", b"NO_COLOR")}
        for name, value in (env or {}).items():
            key = name.encode()
            if value is None:
                child_env.pop(key, None)
            else:
                child_env[key] = value if isinstance(value, bytes) else value.encode()
        return subprocess.run(
            [sys.executable, "-P", "-c", code], env=child_env, capture_output=True, timeout=60
        )

    return run
