"""The Pygments lexer against every text of the docs and of the test suites.

A text the parser accepts (as an expression, a condition or a custom function, whether or not its
names resolve) must lex with no error token; a text the parser refuses may hold error tokens only
from the place the parser's message points at onwards. The texts are every string of the test
suites (Python and C++) and every example of the documentation (code blocks, inline code and the
strings of the Python examples).
"""

import ast
import datetime
import re
from functools import lru_cache
from pathlib import Path

import pytest

import vorelm

pygments = pytest.importorskip("pygments")
from pygments.lexers import get_lexer_by_name  # noqa: E402
from pygments.token import Error, Keyword, Name, Number, Operator, String  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
DOC_FILES = sorted([*(ROOT / "docs").rglob("*.md"), ROOT / "README.md"])
FENCE = re.compile(r"^```(\w*)[ \t]*\n(.*?)^```[ \t]*$", re.DOTALL | re.MULTILINE)
INLINE = re.compile(r"(?<!`)`([^`\n]+)`(?!`)")
CPP_STRING = re.compile(r'(?<![A-Za-z0-9_])"((?:[^"\\\n]|\\.)*)"')
CPP_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "'": "'", "0": "\0"}
PARSE_ERROR = re.compile(r"^error at (\d+):(\d+):")


def python_strings(source):
    try:
        tree = ast.parse(source)
    except SyntaxError:
        return []
    return [node.value for node in ast.walk(tree) if isinstance(node, ast.Constant) and isinstance(node.value, str)]


def cpp_strings(source):
    return [re.sub(r"\\(.)", lambda m: CPP_ESCAPES.get(m.group(1), m.group(0)), s) for s in CPP_STRING.findall(source)]


def doc_texts():
    texts = []
    for path in DOC_FILES:
        page = path.read_text(encoding="utf-8")
        for language, body in FENCE.findall(page):
            texts += python_strings(body) if language == "python" else [body.rstrip("\n")]
        texts += INLINE.findall(FENCE.sub("", page))
    return texts


def language_blocks():
    """The ```vorelm blocks of the docs: examples of the language, shown highlighted."""
    return [body.rstrip("\n") for path in DOC_FILES
            for language, body in FENCE.findall(path.read_text(encoding="utf-8")) if language == "vorelm"]


def test_language_blocks_of_the_docs_parse_and_lex_cleanly():
    blocks = language_blocks()
    assert len(blocks) >= 5
    assert [b for b in blocks if parse_failure(b) is not None or first_error(b) is not None] == []


def suite_texts():
    texts = []
    for path in sorted((ROOT / "tests" / "python").glob("*.py")):
        texts += python_strings(path.read_text(encoding="utf-8"))
    for path in sorted((ROOT / "tests" / "cpp").glob("*.cc")):
        texts += cpp_strings(path.read_text(encoding="utf-8"))
    return texts


@lru_cache(maxsize=1)
def sealed():
    return vorelm.Parameters(datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)).seal()


def parse_failure(text):
    """None when some grammar of the language reads the whole text (its names need not resolve),
    else the furthest character offset at which the grammars stopped."""
    furthest = 0
    attempts = (
        lambda: vorelm.Expression(text, sealed()),
        lambda: vorelm.Condition(text, sealed()),
        lambda: vorelm.Parameters(datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)).add_custom_function(text),
    )
    for attempt in attempts:
        try:
            attempt()
            return None
        except Exception as error:  # an unknown name or a bad number: the grammar read the text
            place = PARSE_ERROR.match(str(error))
            if place is None:
                return None
            line, column = int(place.group(1)), int(place.group(2))
            offset = sum(len(row) + 1 for row in text.split("\n")[: line - 1]) + column - 1
            furthest = max(furthest, offset)
    return furthest


def first_error(text):
    """The offset of the first error token of the text, or None."""
    for offset, token, _ in get_lexer_by_name("vorelm").get_tokens_unprocessed(text):
        if token in Error:
            return offset
    return None


@pytest.mark.parametrize("source, texts", [("docs", doc_texts), ("test suites", suite_texts)])
def test_error_tokens_only_where_the_parser_stops(source, texts):
    # A text with a lone surrogate cannot reach the parser (it is not UTF-8).
    collected = {text for text in texts() if text.encode("utf-8", "ignore").decode() == text}
    assert len(collected) > 100, f"too few texts found in the {source}"
    wrong = []
    accepted = 0
    for text in sorted(collected):
        error = first_error(text)
        stop = parse_failure(text)
        accepted += stop is None
        if error is not None and (stop is None or error < stop):
            wrong.append((text[:120], error, stop))
    assert wrong == []
    assert accepted > 50, f"too few texts of the language in the {source}"


def kinds(text):
    return [(value, token) for _, token, value in get_lexer_by_name("vorelm").get_tokens_unprocessed(text)
            if value.strip()]


@pytest.mark.parametrize("text, expected", [
    ("mean of @pool.dex_spot between t=t-days(7) and t * 2", [
        ("mean", Name.Builtin), ("of", Keyword), ("@pool.dex_spot", Name.Variable), ("between", Keyword),
        ("t", Keyword.Pseudo), ("=", Operator), ("t", Keyword.Pseudo), ("-", Operator), ("days", Name.Builtin),
        ("(", None), ("7", Number.Integer), (")", None), ("and", Operator.Word), ("t", Keyword.Pseudo),
        ("*", Operator), ("2", Number.Integer)]),
    ('alice.uni_v3.token_amount:{USDC, position="lp1"} >= 1e3 OR NOT x = 1', [
        ("alice.uni_v3.token_amount", Name.Variable), (":{", None), ("USDC", String.Symbol), (",", None),
        ("position", Name.Attribute), ("=", Operator), ('"lp1"', String.Double), ("}", None),
        (">=", Operator), ("1e3", Number.Float), ("OR", Operator.Word), ("NOT", Operator.Word), ("x", Name),
        ("=", Operator), ("1", Number.Integer)]),
    ("function tier(x) { if x > 1 { r = 2 } else { r = 0 }; return clamp(r, 0, 1) }", [
        ("function", Keyword.Declaration), ("tier", Name.Function), ("(", None), ("x", Name), (")", None),
        ("{", None), ("if", Keyword), ("x", Name), (">", Operator), ("1", Number.Integer), ("{", None),
        ("r", Name), ("=", Operator), ("2", Number.Integer), ("}", None), ("else", Keyword), ("{", None),
        ("r", Name), ("=", Operator), ("0", Number.Integer), ("}", None), (";", None), ("return", Keyword),
        ("clamp", Name.Function), ("(", None), ("r", Name), (",", None), ("0", Number.Integer), (",", None),
        ("1", Number.Integer), (")", None), ("}", None)]),
    ("sum of @p.x between t=0.5 and last_update", [
        ("sum", Name.Builtin), ("of", Keyword), ("@p.x", Name.Variable), ("between", Keyword),
        ("t", Keyword.Pseudo), ("=", Operator), ("0.5", Number.Float), ("and", Operator.Word),
        ("last_update", Name.Builtin.Pseudo)]),
    ("x != 1", [("x", Name), ("!", Error), ("=", Operator), ("1", Number.Integer)]),
])
def test_tokens(text, expected):
    got = kinds(text)
    assert [value for value, _ in got] == [value for value, _ in expected]
    for (value, token), (_, wanted) in zip(got, expected):
        if wanted is not None:
            assert token in wanted, (value, token, wanted)


def test_lexer_is_found_by_name_and_file_name():
    from pygments.lexers import get_lexer_for_filename

    assert type(get_lexer_by_name("vorelm")).__name__ == "VorelmLexer"
    assert type(get_lexer_for_filename("alert.vorelm")).__name__ == "VorelmLexer"


def test_import_vorelm_does_not_import_pygments(run_python):
    result = run_python("import sys, vorelm; print('pygments' in sys.modules)")
    assert result.stdout.decode().strip() == "False"
