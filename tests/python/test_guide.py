"""Runs the examples of docs/guide.md: every ```python block, in order, in one namespace."""

import re
from pathlib import Path

GUIDE = Path(__file__).resolve().parents[2] / "docs" / "guide.md"
BLOCK = re.compile(r"^```python\n(.*?)^```", re.DOTALL | re.MULTILINE)
HEADING = re.compile(r"^## (.+)$", re.MULTILINE)


def guide_blocks():
    """(section title, first line number, code) for each python block of the guide."""
    text = GUIDE.read_text(encoding="utf-8")
    blocks = []
    for match in BLOCK.finditer(text):
        headings = HEADING.findall(text, 0, match.start())
        line = text.count("\n", 0, match.start()) + 2
        blocks.append((headings[-1] if headings else "top", line, match.group(1)))
    return blocks


def test_guide_examples_run_and_hold():
    blocks = guide_blocks()
    assert blocks, "the guide has no python examples"
    namespace = {"__name__": "guide"}
    for section, line, code in blocks:
        # Line numbers in tracebacks point into guide.md.
        exec(compile("\n" * (line - 1) + code, str(GUIDE), "exec"), namespace)


def test_every_section_has_a_checked_example():
    text = GUIDE.read_text(encoding="utf-8")
    sections = [title for title in HEADING.findall(text) if title != "Contents"]
    with_code = {section for section, _, code in guide_blocks() if "assert" in code}
    assert [s for s in sections if s not in with_code] == []
