"""The Arrow C data interface from hostile producers: every count, length and offset a producer
hands over is checked before a buffer is read, and a malformed one gets a clear exception."""

import ctypes
import datetime

import pytest

import vorelm

pa = pytest.importorskip("pyarrow")

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)
T0 = int(START.timestamp())


class ArrowArray(ctypes.Structure):
    pass


ArrowArray._fields_ = [
    ("length", ctypes.c_int64), ("null_count", ctypes.c_int64), ("offset", ctypes.c_int64),
    ("n_buffers", ctypes.c_int64), ("n_children", ctypes.c_int64), ("buffers", ctypes.c_void_p),
    ("children", ctypes.POINTER(ctypes.POINTER(ArrowArray))), ("dictionary", ctypes.c_void_p),
    ("release", ctypes.c_void_p), ("private_data", ctypes.c_void_p),
]

get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
get_pointer.restype = ctypes.c_void_p
get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


RELEASE = ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowArray))
KEPT = []  # the release wrappers outlive the calls that made them


class Hostile:
    """Offers `batch` through __arrow_c_array__ after `damage` has changed the exported struct.

    The producer's own release callback reads the struct it made, so the damage is undone
    before it runs: the consumer sees the damage, the producer never does."""

    def __init__(self, batch, damage):
        self.batch, self.damage = batch, damage

    def __arrow_c_array__(self, requested_schema=None):
        schema, array = self.batch.__arrow_c_array__()
        struct = ArrowArray.from_address(get_pointer(array, b"arrow_array"))
        children = [struct.children[i].contents for i in range(struct.n_children)]
        saved = [(target, [(name, getattr(target, name)) for name, _ in ArrowArray._fields_]) for target in children]
        parent_fields = [(name, getattr(struct, name)) for name, _ in ArrowArray._fields_]
        original = ctypes.cast(struct.release, RELEASE)

        def release(moved):
            for name, value in parent_fields:
                setattr(moved.contents, name, value)
            for target, fields in saved:
                for name, value in fields:
                    setattr(target, name, value)
            original(moved)

        wrapper = RELEASE(release)
        KEPT.append(wrapper)
        self.damage(struct)
        struct.release = ctypes.cast(wrapper, ctypes.c_void_p)
        return schema, array


def column(struct, i):
    return struct.children[i].contents


def setter(field, value, child=None):
    def damage(struct):
        setattr(struct if child is None else column(struct, child), field, value)
    return damage


BATCH = pa.record_batch({
    "time": pa.array([T0 + 60, T0 + 120, T0 + 180], type=pa.timestamp("s", tz="UTC")),
    "pool.dex_spot": pa.array([1, 2, 3], type=pa.int64()),
})


@pytest.mark.parametrize("damage, fault", [
    (setter("length", 1 << 40), "a column is shorter than its table"),
    (setter("length", -1), "negative length or offset"),
    (setter("offset", 1 << 62), "a column is shorter than its table"),
    (setter("offset", 1 << 62, child=1), "an offset and length beyond any buffer"),
    (setter("length", 2, child=1), "a column is shorter than its table"),
    (setter("n_buffers", 1, child=1), "a int64 array with 1 buffers"),
    (setter("n_buffers", 5), "a struct array with 5 buffers"),
    (setter("null_count", 7, child=1), "a null count outside the array's length"),
    (setter("null_count", -5), "a null count outside the array's length"),
    # Fewer children, not more: the exporter's release walks n_children, and a third would be read
    # past its two-pointer list (a crash of the test, not of the reader).
    (setter("n_children", 1), "a table array whose columns differ from its schema"),
    (setter("buffers", None, child=1), "a int64 array with 2 buffers"),
])
def test_malformed_arrays_are_refused_before_they_are_read(damage, fault):
    sealed = vorelm.Parameters(START)
    sealed.add_common(["ETH", "USDC"])
    sealed.add_uniswap_v2_protocol("pool", "ETH", "USDC")
    sealed = sealed.seal()
    compiled = vorelm.Expression("mean of pool.dex_spot between t=t-days(1) and t", sealed)
    with pytest.raises(ValueError) as caught:
        compiled.eval(sealed, Hostile(BATCH, damage), None, START + datetime.timedelta(hours=1))
    assert str(caught.value) == f"timeseries: the Arrow data handed over is malformed: {fault}"


def test_capsules_of_another_kind_are_refused():
    class Wrong:
        def __arrow_c_array__(self, requested_schema=None):
            return BATCH.__arrow_c_stream__(), BATCH.__arrow_c_array__()[1]

    with pytest.raises(TypeError, match="did not return the PyCapsules of the Arrow C data interface"):
        vorelm.table_entries(Wrong())


def test_a_table_is_read_without_pyarrow_in_the_module(run_python):
    # pyarrow makes the table, then is hidden: the module reads the capsules on its own.
    code = """
import sys, pyarrow as pa
table = pa.table({"time": pa.array([60, 120], type=pa.timestamp("s")), "k": pa.array([5, 7])})
for name in [m for m in sys.modules if m.startswith("pyarrow")]:
    sys.modules[name] = None
import vorelm
entries = vorelm.table_entries(table)
print(entries["k"][0].tolist(), entries["k"][1].tolist(), entries["k"][2])
"""
    done = run_python(code)
    assert done.returncode == 0, done.stderr
    assert done.stdout.decode().strip() == "[60, 120] [5, 7] 0"
