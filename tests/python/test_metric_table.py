"""The metric table of docs/guide.md is current, and every claim it makes holds in the library."""

import importlib.util
import re
import sys
from pathlib import Path

import pytest

import vorelm

ROOT = Path(__file__).resolve().parents[2]


def load_script():
    found = importlib.util.spec_from_file_location("docs_metric_table", ROOT / "scripts" / "docs_metric_table.py")
    module = importlib.util.module_from_spec(found)
    sys.modules[found.name] = module  # dataclasses look their module up while the class is made
    found.loader.exec_module(module)
    return module


table = load_script()
SEALED, ROWS = table.rows()
GUIDE_ROW = re.compile(r"^\| (?:protocol|agent) \| .* \| `([^`]+)` \| `([^`]+)` \|$", re.MULTILINE)


def guide_section() -> str:
    text = table.GUIDE.read_text(encoding="utf-8")
    assert text.count(table.BEGIN) == 1 and text.count(table.END) == 1, "the guide lost its table markers"
    return text[text.index(table.BEGIN) : text.index(table.END) + len(table.END) + 1]


def keys(text: str) -> list[str]:
    return sorted(vorelm.Expression(text, SEALED).expected_data(SEALED))


def compile_error(text: str) -> str | None:
    try:
        vorelm.Expression(text, SEALED)
    except RuntimeError as exc:
        return str(exc)
    return None


def key_text(metric, given: dict[str, str]) -> str:
    """The key text of the metric with the given options: by name, quoted, in declaration order."""
    named = ",".join(f'{o.name}="{given[o.name]}"' for o in metric.options if o.name in given)
    return f"{metric.prefix}.{metric.symbol}" + (f":{{{named}}}" if named else "")


def test_guide_section_is_current():
    section = guide_section()
    assert section == table.render(ROWS), f"docs/guide.md's metric table is out of date: run `{table.WRITE_COMMAND}`"
    assert len(GUIDE_ROW.findall(section)) == len(ROWS)


def test_every_builtin_builder_is_in_the_table():
    builders = {name for name in dir(vorelm.Parameters) if re.fullmatch(r"add_\w+_protocol", name)}
    assert builders == {method for method, _ in table.PROTOCOLS}
    assert {(row.metric.method, row.metric.level) for row in ROWS} == {
        (method, level) for method in builders for level in ("protocol", "agent")
    }


@pytest.mark.parametrize(("example", "key"), GUIDE_ROW.findall(guide_section()))
def test_guide_example_gives_its_key(example, key):
    assert keys(example) == [key]


OPTION_CASES = [
    pytest.param(row.metric, option, id=f"{row.metric.prefix}.{row.metric.symbol}/{option.name}")
    for row in ROWS
    for option in row.metric.options
]


@pytest.mark.parametrize(("metric", "option"), OPTION_CASES)
def test_option_claims(metric, option):
    """Finds out from the library whether the option is required and may go by position, and
    checks that the table's cell says so."""
    value = metric.sample(option)
    others = {o.name: metric.sample(o) for o in metric.options if o is not option}
    everything = others | {option.name: value}
    assert keys(metric.text({}, everything)) == [key_text(metric, everything)]

    omitted = compile_error(metric.text({}, others))
    required = omitted is not None
    if required:
        assert f"Missing named positional parameter {option.name} ({option.index})" in omitted
    else:
        assert keys(metric.text({}, others)) == [key_text(metric, others)]

    # At its own position: the earlier options fill the positions before it, the later ones are named.
    before = {o.index: metric.sample(o) for o in metric.options if o.index < option.index}
    after = {o.name: metric.sample(o) for o in metric.options if o.index > option.index}
    by_position = metric.text(before | {option.index: value}, after)
    refused = compile_error(by_position)
    positional = refused is None
    if positional:
        assert keys(by_position) == [key_text(metric, everything)]
    else:
        assert refused.startswith(
            f"Error parsing field: Missing named positional parameter {option.name} ({option.index})"
            if required
            else f"Error parsing field: Unknown positional parameter {option.index}: {value}"
        )

    need = "required" if required else "optional"
    how = "by position or name" if positional else "by name only"
    assert table.option_cell(option) == f"`{option.name}`: `{option.type}`, {need}, {how}"
