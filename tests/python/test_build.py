import os
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def test_configuring_without_libyaml_stops_and_names_the_package(tmp_path):
    # A module that cannot read its own built-in protocol descriptions must not build: configuring
    # fails at once, with the package to install, instead of failing at run time.
    # The test command installs CMake into the environment that runs these tests.
    cmake = shutil.which("cmake", path=str(Path(sys.executable).parent)) or shutil.which("cmake")
    assert cmake, "cmake is installed by the test command"
    env = {**os.environ, "PKG_CONFIG_LIBDIR": str(tmp_path / "no-pkgconfig")}
    env.pop("LD_PRELOAD", None)  # a sanitizer run preloads its runtime, which the compiler checks must not get
    result = subprocess.run(
        [cmake, "-S", str(ROOT), "-B", str(tmp_path / "build"), "-DVORELM_BUILD_PYTHON=OFF"],
        capture_output=True, text=True, timeout=120, env=env,
    )
    assert result.returncode != 0
    assert "libyaml is missing" in result.stderr
    assert "apt-get install libyaml-dev" in " ".join(result.stderr.split())
