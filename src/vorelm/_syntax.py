"""The shapes of the language's tokens, for the highlighter (vorelm.lexer) and the notebook display.

Only regular expressions over the text: the grammar itself is the extension's.
"""

from __future__ import annotations

import re

# The built-in functions: scalar functions are called as f(a, b), series functions aggregate a
# window (f of @field between ... and ...).
SCALAR_FUNCTIONS = ("ln", "min", "max", "abs", "exp", "pow", "log", "erf", "sqrt", "log10", "normal_cdf")
SERIES_FUNCTIONS = (
    "min", "max", "sum", "mean", "return", "last_value", "abs_return", "ewma", "volatility",
    "sharpe_ratio", "calmar_ratio", "max_drawdown", "sortino_ratio",
)
DURATION_UNITS = ("weeks", "days", "hours", "minutes")

SPACE = r"[ \t\n]"
WORD = r"[A-Za-z_][A-Za-z0-9_]*"
COMPONENT = rf"(?:{WORD}|0x[0-9a-fA-F]{{40}})"
EXPONENT = r"(?:[eE][+-]?(?:0|[1-9][0-9]*))"
# A field of two components or more, with its options (a quoted value may hold any character but '"').
FIELD = rf'@?{COMPONENT}(?:\.{COMPONENT})+(?::\{{(?:"[^"]*"|[^}}"])*\}})?'
BOUND = (
    rf"last_update|t=t-1/365|t=t-{SPACE}*(?:{'|'.join(DURATION_UNITS)})\({SPACE}*[0-9]+{SPACE}*\)"
    rf"|t={SPACE}*[+-]?(?:0|[1-9][0-9]*)(?:\.[0-9]*)?{EXPONENT}?|t\b"
)
AGGREGATION = re.compile(
    rf"(?<![A-Za-z0-9_])(?P<function>{WORD}){SPACE}+of{SPACE}*(?P<field>{FIELD}){SPACE}*between{SPACE}*"
    rf"(?P<begin>{BOUND}){SPACE}*and{SPACE}*(?P<end>{BOUND})"
)
FIELD_PATTERN = re.compile(rf"(?<![A-Za-z0-9_.@])(?:{FIELD})")
