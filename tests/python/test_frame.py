import datetime
import inspect
import sys

import pytest

import vorelm

UTC = datetime.timezone.utc
START = datetime.datetime(2024, 1, 1, tzinfo=UTC)


class SealedSubclass(vorelm.SealedParameters):
    pass


class LocalDateTime(datetime.datetime):
    pass


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: vorelm.full_version(1), "full_version() takes 0 positional arguments but 1 was given"),
        (lambda: vorelm.full_version(1, 2), "full_version() takes 0 positional arguments but 2 were given"),
        (lambda: vorelm.full_version(x=1), "full_version() got an unexpected keyword argument 'x'"),
        (lambda: vorelm.Parameters(), "Parameters.__new__() missing 1 required positional argument: 'start_date'"),
        (lambda: vorelm.Parameters(START, START), "Parameters.__new__() takes 1 positional argument but 2 were given"),
        (
            lambda: vorelm.Parameters(START, start_date=START),
            "Parameters.__new__() got multiple values for argument 'start_date'",
        ),
        (
            lambda: vorelm.Parameters(start_date=START, end_date=START),
            "Parameters.__new__() got an unexpected keyword argument 'end_date'",
        ),
        # an unknown keyword is reported before a positional surplus, as the interpreter does
        (
            lambda: vorelm.Parameters(START, START, end=1),
            "Parameters.__new__() got an unexpected keyword argument 'end'",
        ),
        (lambda: vorelm.SealedParameters(1), "SealedParameters.__new__() takes 0 positional arguments but 1 was given"),
        (lambda: vorelm.SealedParameters(data=1), "SealedParameters.__new__() got an unexpected keyword argument 'data'"),
    ],
)
def test_call_shape_errors(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert type(caught.value) is TypeError
    assert str(caught.value) == message


def test_keyword_binding_does_not_depend_on_interning():
    name = "".join(["start", "_", "date"])  # built at run time, so not interned
    assert isinstance(vorelm.Parameters(**{name: START}), vorelm.Parameters)
    assert isinstance(vorelm.Parameters(start_date=START), vorelm.Parameters)


@pytest.mark.parametrize(
    "value, error, message",
    [
        (1, TypeError, "argument 'start_date': 'int' object cannot be converted to 'datetime'"),
        ("2024-01-01", TypeError, "argument 'start_date': 'str' object cannot be converted to 'datetime'"),
        (datetime.date(2024, 1, 1), TypeError, "argument 'start_date': 'date' object cannot be converted to 'datetime'"),
        (None, TypeError, "argument 'start_date': 'NoneType' object cannot be converted to 'datetime'"),
        (
            datetime.datetime(2024, 1, 1),
            TypeError,
            "argument 'start_date': expected a datetime with non-None tzinfo",
        ),
        (
            datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(hours=1))),
            ValueError,
            "expected datetime.timezone.utc",
        ),
        (
            datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(hours=-5), "EST")),
            ValueError,
            "expected datetime.timezone.utc",
        ),
    ],
)
def test_utc_datetime_conversion_errors(value, error, message):
    for call in (lambda: vorelm.Parameters(value), lambda: vorelm.Parameters(start_date=value)):
        with pytest.raises(error) as caught:
            call()
        assert type(caught.value) is error
        assert str(caught.value) == message
        assert caught.value.args == (message,)


@pytest.mark.parametrize(
    "value",
    [
        START,
        datetime.datetime(1, 1, 1, tzinfo=UTC),
        datetime.datetime(9999, 12, 31, 23, 59, 59, 999999, tzinfo=UTC),
        datetime.datetime(2024, 2, 29, 12, tzinfo=datetime.timezone(datetime.timedelta(0))),
        LocalDateTime(2024, 1, 1, tzinfo=UTC),
    ],
)
def test_utc_datetime_accepted(value):
    assert type(vorelm.Parameters(value)) is vorelm.Parameters


@pytest.mark.parametrize("cls", [vorelm.Expression, vorelm.Condition])
@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        (("x",), {}, TypeError, "Invalid args"),
        (("x", None, None), {}, TypeError, "Invalid args"),
        ((), {"input": "x"}, TypeError, "{cls}.__new__() got an unexpected keyword argument 'input'"),
        (("x",), {"parameters": None}, TypeError, "{cls}.__new__() got an unexpected keyword argument 'parameters'"),
        ((1, "sealed"), {}, TypeError, "'int' object cannot be converted to 'str'"),
        # the input is converted first
        ((b"x", 1), {}, TypeError, "'bytes' object cannot be converted to 'str'"),
        (("x", "sealed"), {}, TypeError, "'str' object cannot be converted to 'SealedParameters'"),
        (("x", "parameters"), {}, TypeError, "'Parameters' object cannot be converted to 'SealedParameters'"),
        (("x", "uninitialised"), {}, ValueError, "Uninitialized SealedParameters"),
        (("x", "subclass"), {}, ValueError, "Uninitialized SealedParameters"),
    ],
)
def test_compiled_constructor_arguments(cls, args, kwargs, error, message):
    objects = {
        "parameters": vorelm.Parameters(START),
        "uninitialised": vorelm.SealedParameters(),
        "subclass": SealedSubclass(),
    }
    args = tuple(objects.get(a, a) if isinstance(a, str) else a for a in args)
    with pytest.raises(error) as caught:
        cls(*args, **kwargs)
    assert type(caught.value) is error
    assert str(caught.value) == message.format(cls=cls.__name__)


@pytest.mark.parametrize("cls", [vorelm.Expression, vorelm.Condition])
def test_compiled_constructor_without_arguments(cls):
    assert type(cls()) is cls


def test_classes_can_be_subclassed():
    assert isinstance(SealedSubclass(), vorelm.SealedParameters)


def test_failed_calls_release_their_arguments():
    sealed = vorelm.SealedParameters()
    text = "".join(["some ", "input"])
    naive = datetime.datetime(2024, 1, 1)
    offset = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(hours=1)))
    before = [sys.getrefcount(o) for o in (sealed, text, naive, offset)]
    for _ in range(100):
        for call in (
            lambda: vorelm.Expression(text, sealed),
            lambda: vorelm.Condition(text, sealed),
            lambda: vorelm.Parameters(naive),
            lambda: vorelm.Parameters(start_date=offset),
        ):
            with pytest.raises((TypeError, ValueError)):
                call()
    after = [sys.getrefcount(o) for o in (sealed, text, naive, offset)]
    assert after == before


def test_successful_construction_keeps_no_argument_reference():
    start = datetime.datetime(2024, 5, 1, tzinfo=UTC)
    before = sys.getrefcount(start)
    kept = [vorelm.Parameters(start) for _ in range(50)]
    assert sys.getrefcount(start) == before
    del kept



def keyword_binding_methods():
    """"Class.method" of each method that binds keywords by its docstring's first line: not the
    dunders, the notebook hooks (_repr_html_) nor to_json, whose arguments the interpreter checks
    (METH_O, METH_NOARGS)."""
    classes = (vorelm.Parameters, vorelm.SealedParameters, vorelm.Expression, vorelm.Condition, vorelm.Series)
    return [
        f"{cls.__name__}.{name}"
        for cls in classes
        for name in vars(cls)
        if not name.startswith("_") and name != "to_json" and callable(getattr(cls, name))
    ]


def reference_function(text_signature, qualified_name):
    """A Python function with the same text signature, raising the interpreter's own call-shape errors."""
    namespace = {}
    exec(f"def f{text_signature.replace('$self', 'self')}: pass", namespace)
    function = namespace["f"]
    function.__qualname__ = qualified_name
    if text_signature.startswith("($self"):
        return lambda *args, **kwargs: function(None, *args, **kwargs)
    return function


def call_shapes(text_signature, names):
    x = object()
    shapes = [((x,) * count, {}) for count in range(len(names) + 2)]
    if "/" in text_signature:  # positional only: the interpreter refuses every keyword first
        return shapes
    shapes += [((), {name: x}) for name in names]
    shapes += [((), {"bogus": x}), ((x,) * (len(names) + 1), {"bogus": x}), ((), dict.fromkeys(names, x))]
    if names:
        shapes.append(((x,), dict.fromkeys(names, x)))
    return shapes


# The constructors and the module function, with the name their messages use.
FUNCTIONS = {
    "full_version": "full_version",
    "Parameters": "Parameters.__new__",
    "SealedParameters": "SealedParameters.__new__",
    "Series": "Series",
}


@pytest.mark.parametrize("target", list(FUNCTIONS) + keyword_binding_methods())
def test_binding_follows_the_text_signature(target):
    # Each callable binds its arguments by the same line that inspect.signature shows: every
    # call-shape error is the one a Python function with that signature raises, word for word,
    # and a call such a function accepts goes on to convert its arguments.
    sealed = vorelm.Parameters(START).seal()
    instances = {
        "Parameters": lambda: vorelm.Parameters(START),
        "SealedParameters": lambda: sealed,
        "Expression": lambda: vorelm.Expression("1", sealed),
        "Condition": lambda: vorelm.Condition("true", sealed),
        "Series": lambda: vorelm.Series(2),
    }
    if target in FUNCTIONS:
        qualified_name = FUNCTIONS[target]
        callable_ = getattr(vorelm, target)
        text_signature = callable_.__text_signature__
    else:
        qualified_name = target
        class_name, name = target.split(".")
        text_signature = getattr(getattr(vorelm, class_name), name).__text_signature__
        callable_ = getattr(instances[class_name](), name)
    reference = reference_function(text_signature, qualified_name)
    names = list(inspect.signature(callable_).parameters)
    for args, kwargs in call_shapes(text_signature, names):
        try:
            reference(*args, **kwargs)
            expected = None
        except TypeError as error:
            expected = str(error)
        try:
            callable_(*args, **kwargs)
            got = None
        except Exception as error:  # a good shape goes on to its conversion, which may refuse the value
            got = error
        shape = (len(args), sorted(kwargs))
        if expected is None:
            assert not str(got).startswith(qualified_name + "()"), shape
        else:
            assert type(got) is TypeError and str(got) == expected, shape
