"""Syntax highlighting of the language for Pygments (and so for documentation sites and Jupyter).

The lexer is registered under the name `vorelm` through the package's entry points, so
`pygments.lexers.get_lexer_by_name("vorelm")` and code fences written ```` ```vorelm ```` find it
once the package is installed. This is the only module of the package that imports Pygments:
`import vorelm` works without it.

It colours expressions, conditions and custom-function definitions. The parser itself has no
token stream (keywords are matched as plain prefixes, identifiers tried before keywords), so a few
texts that the parser reads in an unexpected way (`x = 1 order = 2`) are coloured as a reader
would read them; a character that no text of the language can hold outside a quoted option value
(`!`, `$`, `.` before a digit, a carriage return) is an error token.
"""

from __future__ import annotations

from pygments.lexer import RegexLexer, bygroups, include, words
from pygments.token import (
    Error, Keyword, Name, Number, Operator, Punctuation, String, Whitespace,
)

from vorelm._syntax import COMPONENT, DURATION_UNITS, EXPONENT, SCALAR_FUNCTIONS, SERIES_FUNCTIONS, WORD

__all__ = ["VorelmLexer"]


class VorelmLexer(RegexLexer):
    """Expressions, conditions and custom functions of vorelm."""

    name = "vorelm"
    aliases = ["vorelm"]
    filenames = ["*.vorelm"]
    mimetypes = ["text/x-vorelm"]

    tokens = {
        "whitespace": [
            # Only space, tab and line feed separate tokens; a carriage return is an error.
            (r"[ \t\n]+", Whitespace),
        ],
        "root": [
            include("whitespace"),
            # Window bounds: the current time shifted by a duration, a fixed time, the clock.
            (r"t=t-1/365", Keyword.Pseudo),
            (r"(t)(=)(t)(-)", bygroups(Keyword.Pseudo, Operator, Keyword.Pseudo, Operator)),
            (r"(t)(=)", bygroups(Keyword.Pseudo, Operator)),
            (words(DURATION_UNITS, suffix=r"(?=\()"), Name.Builtin),
            (words(("current_time", "last_update"), suffix=r"\b"), Name.Builtin.Pseudo),
            # A lone `t` is the current time only where a bound stands: after `between` or `and`.
            (r"(?<=between )t\b|(?<=and )t\b", Keyword.Pseudo),
            (words(("OR", "or", "AND", "and", "NOT", "not"), suffix=r"\b"), Operator.Word),
            (words(("of", "between"), suffix=r"\b"), Keyword),
            (words(("true", "false"), suffix=r"\b"), Keyword.Constant),
            (rf"(function)([ \t\n]+)({WORD})", bygroups(Keyword.Declaration, Whitespace, Name.Function)),
            (words(("if", "else", "return"), suffix=r"\b"), Keyword),
            # A field: at least two components, then its options.
            (rf"@?{COMPONENT}(?:\.{COMPONENT})+(?=:\{{)", Name.Variable, "options"),
            (rf"@?{COMPONENT}(?:\.{COMPONENT})+", Name.Variable),
            # `@` alone or with one word is no field, but the parser reads the `@` as a field's start.
            (rf"@(?:{WORD})?", Name.Variable),
            # Calls and aggregations: a built-in or custom function name.
            (words(SCALAR_FUNCTIONS, suffix=r"(?=[ \t\n]*\()"), Name.Builtin),
            (words(SERIES_FUNCTIONS, suffix=r"(?=[ \t\n]+of\b)"), Name.Builtin),
            (rf"{WORD}(?=[ \t\n]*\()", Name.Function),
            (rf"{WORD}(?=[ \t\n]+of\b)", Name.Function),
            (WORD, Name),
            # Numbers: the sign of a literal is coloured as the operator it looks like.
            (rf"(?:0|[1-9][0-9]*)\.[0-9]*{EXPONENT}?", Number.Float),
            (rf"(?:0|[1-9][0-9]*){EXPONENT}", Number.Float),
            (r"0|[1-9][0-9]*", Number.Integer),
            (r"\*\*|<=|>=|[-+*/^<>=]", Operator),
            (r"[(),;{}]", Punctuation),
            (r".", Error),
        ],
        "options": [
            (r":\{", Punctuation),
            include("whitespace"),
            (rf"({WORD})([ \t\n]*)(=)", bygroups(Name.Attribute, Whitespace, Operator)),
            (r'"[^"]*"', String.Double),
            (WORD, String.Symbol),
            (r",", Punctuation),
            (r"\}", Punctuation, "#pop"),
            (r".", Error, "#pop"),
        ],
    }
