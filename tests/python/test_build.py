import os
import shutil
import struct
import subprocess
import sys
from pathlib import Path

import pytest

import vorelm

ROOT = Path(__file__).resolve().parents[2]

# The system libraries every manylinux policy lets a wheel's extension load from the system.
MANYLINUX_SYSTEM_LIBRARIES = {
    "libc.so.6", "libm.so.6", "libdl.so.2", "librt.so.1", "libpthread.so.0", "libgcc_s.so.1",
    "libstdc++.so.6", "libutil.so.1", "libresolv.so.2", "libnsl.so.1",
}


def test_configuring_without_libyaml_stops_and_names_the_package(tmp_path):
    # A module that cannot read its own built-in protocol descriptions must not build: configuring
    # fails at once, with the package to install, instead of failing at run time.
    # The test command installs CMake into the environment that runs these tests; an installed
    # wheel is tested where there is no CMake, nor anything else to build with.
    cmake = shutil.which("cmake", path=str(Path(sys.executable).parent)) or shutil.which("cmake")
    if cmake is None:
        pytest.skip("no CMake on the path (testing an installed wheel)")
    env = {**os.environ, "PKG_CONFIG_LIBDIR": str(tmp_path / "no-pkgconfig")}
    env.pop("LD_PRELOAD", None)  # a sanitizer run preloads its runtime, which the compiler checks must not get
    result = subprocess.run(
        [cmake, "-S", str(ROOT), "-B", str(tmp_path / "build"), "-DVORELM_BUILD_PYTHON=OFF"],
        capture_output=True, text=True, timeout=120, env=env,
    )
    assert result.returncode != 0
    assert "libyaml is missing" in result.stderr
    message = " ".join(result.stderr.split())
    assert "apt-get install -y libyaml-dev (as root), or sudo apt-get install -y libyaml-dev" in message


def needed_libraries(path):
    """The shared libraries a 64-bit ELF file names as needed (its DT_NEEDED entries)."""
    data = Path(path).read_bytes()
    assert data[:5] == b"\x7fELF\x02", f"{path} is not a 64-bit ELF file"
    order = "<" if data[5] == 1 else ">"
    (section_offset,) = struct.unpack_from(order + "Q", data, 0x28)
    entry_size, count = struct.unpack_from(order + "HH", data, 0x3A)
    # name, type, flags, address, offset, size, link, info, alignment, entry size
    sections = [struct.unpack_from(order + "IIQQQQIIQQ", data, section_offset + i * entry_size)
                for i in range(count)]
    dynamic = next(section for section in sections if section[1] == 6)  # SHT_DYNAMIC
    strings_offset = sections[dynamic[6]][4]
    names = []
    for tag, value in struct.iter_unpack(order + "qQ", data[dynamic[4]:dynamic[4] + dynamic[5]]):
        if tag == 1:  # DT_NEEDED
            start = strings_offset + value
            names.append(data[start:data.index(b"\0", start)].decode())
    return names


def system_library_allowed(name):
    return name in MANYLINUX_SYSTEM_LIBRARIES or name.startswith(("ld-linux", "ld-musl", "libc.musl-"))


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="the manylinux policies are Linux's")
def test_extension_needs_only_system_libraries_a_wheel_may_use():
    # libyaml is linked in: a wheel must run where it is not installed.
    # A library that auditwheel carried into the wheel (in vorelm.libs) is the wheel's own.
    module = Path(vorelm._vorelm.__file__)
    carried = {path.name for path in (module.parents[1] / "vorelm.libs").glob("*.so*")}
    needed = needed_libraries(module)
    assert needed, "the module names the C library at least"
    assert [name for name in needed if not system_library_allowed(name) and name not in carried] == []


def test_module_imports_with_nothing_of_the_build_around(tmp_path):
    # No library path, no source folder and an empty working directory: the installed
    # module finds all it needs by itself.
    env = {name: value for name, value in os.environ.items()
           if name not in ("LD_LIBRARY_PATH", "PYTHONPATH", "PYTHONHOME")}
    code = """if True:
        import datetime, vorelm
        start = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)
        parameters = vorelm.Parameters(start)
        parameters.add_uniswap_v2_protocol("pool", "ETH", "USDC")  # read from a built-in YAML description
        sealed = parameters.seal()
        print(vorelm._vorelm.__file__)
        print(vorelm.Expression("@pool.dex_spot * 2", sealed).eval(sealed, {"pool.dex_spot": 21}, None, start))
    """
    result = subprocess.run([sys.executable, "-P", "-c", code], capture_output=True, text=True,
                            timeout=60, cwd=tmp_path, env=env)
    assert result.returncode == 0, result.stderr
    module_file, value = result.stdout.split()
    assert value == "42"
    assert not Path(module_file).is_relative_to(ROOT / "build")
