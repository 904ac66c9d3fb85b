import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
PYTHONS = ["cp311", "cp312", "cp313"]


def build_identifiers(platform):
    pytest.importorskip("cibuildwheel")
    result = subprocess.run(
        [sys.executable, "-m", "cibuildwheel", "--print-build-identifiers", "--platform", platform, str(ROOT)],
        capture_output=True, text=True, timeout=120, cwd=ROOT,
    )
    assert result.returncode == 0, result.stderr
    return set(result.stdout.split())


def test_release_builds_every_python_for_each_linux_libc_and_architecture():
    # cibuildwheel cannot start its containers here; its reading of the configuration is
    # what can be checked: every supported Python, manylinux and musllinux, x86_64 and aarch64.
    assert build_identifiers("linux") == {
        f"{python}-{libc}linux_{arch}"
        for python in PYTHONS for libc in ("many", "musl") for arch in ("x86_64", "aarch64")
    }


def test_release_builds_every_python_for_macos():
    identifiers = build_identifiers("macos")
    assert {identifier.split("-")[0] for identifier in identifiers} == set(PYTHONS)
    assert all("-macosx_" in identifier for identifier in identifiers)
