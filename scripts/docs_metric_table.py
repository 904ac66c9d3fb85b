"""Writes the table of the built-in protocols' metrics into docs/guide.md.

Everything in the table comes from the library: each built-in protocol is registered with its
builder method, the metrics and their options are read from the descriptions stored in
`SealedParameters.to_json()`, and each example text is compiled to get its key text from
`expected_data`. Without arguments the section is printed; `--write` replaces it in the guide,
between the BEGIN and END markers.
"""

from __future__ import annotations

import argparse
import datetime
import json
import re
import sys
from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import vorelm

GUIDE = Path(__file__).resolve().parents[1] / "docs" / "guide.md"
BEGIN = "<!-- metric-table:begin -->"
END = "<!-- metric-table:end -->"
WRITE_COMMAND = "python scripts/docs_metric_table.py --write"

START = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)
COMMON_TOKENS = ["ETH", "USDC"]
AGENT = "alice"

# (builder method, its arguments): one protocol of each built-in kind.
PROTOCOLS: list[tuple[str, tuple[object, ...]]] = [
    ("add_uniswap_v2_protocol", ("uni_v2", "ETH", "USDC")),
    ("add_uniswap_v3_protocol", ("uni_v3", "ETH", "USDC")),
    ("add_curve_stable_protocol", ("curve_stable", ["USDC", "USDT", "DAI"])),
    ("add_curve_crypto_protocol", ("curve_crypto", ["USDT", "WBTC", "ETH"])),
    ("add_aave_v3_protocol", ([("ETH", None), ("USDC", None)],)),
    ("add_compound_v2_protocol", ([("ETH", None), ("USDC", None)],)),
]

BARE_WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


@dataclass(frozen=True)
class Option:
    """One declared option of a metric, as the stored description gives it."""

    index: int
    name: str
    type: str  # a description type text: "Token", "Option<Token>", "TokenPair", ...
    positional: bool  # may also be written without its name, at position `index`

    @property
    def required(self) -> bool:
        return not self.type.startswith("Option<")

    @property
    def base_type(self) -> str:
        return self.type.removeprefix("Option<").removesuffix(">")


@dataclass(frozen=True)
class Metric:
    """A metric of a registered protocol, with the tokens its options may name."""

    method: str  # the builder method that registered the protocol
    prefix: str  # "pool" for protocol metrics, "alice.pool" for agent metrics
    symbol: str
    options: tuple[Option, ...]
    whitelist: tuple[str, ...]

    @property
    def level(self) -> str:
        return "agent" if "." in self.prefix else "protocol"

    def sample(self, option: Option) -> str:
        """A valid value for `option`."""
        samples = {
            "Token": self.whitelist[-1],
            "TokenPair": f"{self.whitelist[0]}/{self.whitelist[1]}",
            "String": "lp1",
            "Identifier": "main",
            "IdentifierOrAddress": "main",
            "Address": "0x" + "ab" * 20,
        }
        return samples[option.base_type]

    def text(self, by_position: dict[int, str], by_name: dict[str, str]) -> str:
        """The identifier text with the given positional values (by position) and named options."""
        written = [value_text(by_position[i]) for i in range(len(by_position))]
        written += [f"{name}={value_text(value)}" for name, value in by_name.items()]
        return f"{self.prefix}.{self.symbol}" + (":{" + ", ".join(written) + "}" if written else "")

    def example(self) -> str:
        """Every option given, by position wherever it may be, otherwise by name."""
        first_named = next((o.index for o in self.options if not o.positional), len(self.options))
        by_position = {o.index: self.sample(o) for o in self.options if o.index < first_named}
        by_name = {o.name: self.sample(o) for o in self.options if o.index >= first_named}
        return self.text(by_position, by_name)


@dataclass(frozen=True)
class Row:
    metric: Metric
    example: str
    key: str


def value_text(value: str) -> str:
    return value if BARE_WORD.fullmatch(value) else f'"{value}"'


def registry(sealed: vorelm.SealedParameters) -> dict[str, Any]:
    """The stored registry: agents and, under "parsers", each protocol's two field parsers."""
    stored: dict[str, Any] = json.loads(sealed.to_json())["internal"]["internal"]["registry"]
    return stored


def build() -> tuple[vorelm.SealedParameters, dict[str, str]]:
    """Sealed parameters holding one protocol of each built-in kind, and the name each got."""
    parameters = vorelm.Parameters(START)
    parameters.add_common(COMMON_TOKENS)
    parameters.add_agents([AGENT])
    names: dict[str, str] = {}
    for method, args in PROTOCOLS:
        before = set(registry(parameters.seal())["parsers"])
        add: Callable[..., None] = getattr(parameters, method)
        add(*args)
        (names[method],) = set(registry(parameters.seal())["parsers"]) - before
    return parameters.seal(), names


def metrics(sealed: vorelm.SealedParameters, names: dict[str, str]) -> list[Metric]:
    parsers = registry(sealed)["parsers"]
    found = []
    for method, name in names.items():
        for level, prefix in (("protocol", name), ("agent", f"{AGENT}.{name}")):
            parser = parsers[name][level]["ConfigFieldParser"]
            (component,) = parser["components"]
            whitelist = tuple(component["TokenWhitelist"])
            for symbol, options in parser.get("fields", []):
                declared = tuple(
                    Option(i, o["name"], o["type"], o["positional"]) for i, o in enumerate(options)
                )
                found.append(Metric(method, prefix, symbol, declared, whitelist))
    return found


def key_of(text: str, sealed: vorelm.SealedParameters) -> str:
    (key,) = vorelm.Expression(text, sealed).expected_data(sealed)
    return key


def rows() -> tuple[vorelm.SealedParameters, list[Row]]:
    sealed, names = build()
    return sealed, [Row(m, m.example(), key_of(m.example(), sealed)) for m in metrics(sealed, names)]


def option_cell(option: Option) -> str:
    need = "required" if option.required else "optional"
    how = "by position or name" if option.positional else "by name only"
    return f"`{option.name}`: `{option.type}`, {need}, {how}"


def call_text(method: str, args: tuple[object, ...]) -> str:
    return f"{method}({', '.join(repr(a) for a in args)})".replace("'", '"')


def render(table: list[Row]) -> str:
    lines = [
        BEGIN,
        f"<!-- Generated by scripts/docs_metric_table.py; run `{WRITE_COMMAND}` to refresh. -->",
        "",
        f"Built with {', '.join(f'`{t}`' for t in COMMON_TOKENS)} added by `add_common`, the agent "
        f"`{AGENT}` and one protocol of each kind. Each example writes every option, by position "
        f"where it may; its key text is what `expected_data` lists for it.",
    ]
    for method, args in PROTOCOLS:
        of_protocol = [row for row in table if row.metric.method == method]
        lines += [
            "",
            f"`{call_text(method, args)}` registers `{of_protocol[0].metric.prefix}`, tokens "
            f"{', '.join(f'`{t}`' for t in of_protocol[0].metric.whitelist)}:",
            "",
            "| level | metric | options | example | key text |",
            "|---|---|---|---|---|",
        ]
        for row in of_protocol:
            options = "<br>".join(option_cell(o) for o in row.metric.options) or "none"
            lines.append(
                f"| {row.metric.level} | `{row.metric.symbol}` | {options} | `{row.example}` | `{row.key}` |"
            )
    lines.append(END)
    return "\n".join(lines) + "\n"


def replace_section(guide: str, section: str) -> str:
    begin, end = guide.index(BEGIN), guide.index(END) + len(END) + 1
    return guide[:begin] + section + guide[end:]


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--write", action="store_true", help=f"rewrite the section of {GUIDE.name}")
    write = parser.parse_args(argv).write
    section = render(rows()[1])
    if write:
        GUIDE.write_text(replace_section(GUIDE.read_text(encoding="utf-8"), section), encoding="utf-8")
    else:
        sys.stdout.write(section)
    return 0


if __name__ == "__main__":
    sys.exit(main())
