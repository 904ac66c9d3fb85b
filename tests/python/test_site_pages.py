"""Runs the examples of the documentation site's own pages (docs/**/*.md but the guide, whose examples
tests/python/test_guide.py runs, and the generated API page, whose signatures are checked to be Python):
every ```python block of a page, in order, in one namespace per page, in a scratch folder. Blocks are python (run), vorelm (the language:
the lexer test checks that each parses) or text (shown as written; one right after a python block that prints is its output, and must equal it).

A page whose examples need an optional package that is not installed is skipped, unless
VORELM_DOCS_STRICT is set (scripts/docs sets it, with the docs extra installed).
"""

import contextlib
import io
import os
import re
from pathlib import Path

import pytest

DOCS = Path(__file__).resolve().parents[2] / "docs"
NOT_HERE = {"guide.md", "reference.md"}
FENCE = re.compile(r"^```(\w*)[ \t]*\n(.*?)^```[ \t]*$", re.DOTALL | re.MULTILINE)
OPTIONAL = {"pandas", "pyarrow", "polars", "dask", "distributed", "matplotlib", "pygments"}
PAGES = sorted(p.relative_to(DOCS).as_posix() for p in DOCS.rglob("*.md") if p.relative_to(DOCS).as_posix() not in NOT_HERE)


@pytest.mark.parametrize("page", PAGES)
def test_page_examples_run(page, tmp_path, monkeypatch):
    text = (DOCS / page).read_text(encoding="utf-8")
    blocks = FENCE.findall(text)
    assert {language for language, _ in blocks} <= {"python", "vorelm", "text"}, page
    monkeypatch.chdir(tmp_path)
    namespace = {"__name__": "site_page"}
    printed = ""
    for language, code in blocks:
        if language == "text" and printed:
            # Output shown after an example is what the example prints.
            assert code == printed, f"{page}: the text block after a python block differs from its output"
        if language != "python":
            printed = ""
            continue
        line = text.count("\n", 0, text.index(code))
        output = io.StringIO()
        try:
            with contextlib.redirect_stdout(output):
                exec(compile("\n" * line + code, str(DOCS / page), "exec"), namespace)
        except ModuleNotFoundError as error:
            if error.name.split(".")[0] in OPTIONAL and not os.environ.get("VORELM_DOCS_STRICT"):
                pytest.skip(f"{page} needs {error.name}")
            raise
        printed = output.getvalue()


def test_every_page_is_in_the_menu():
    menu = (DOCS.parent / "mkdocs.yml").read_text(encoding="utf-8")
    assert [page for page in PAGES if page not in menu] == []


def test_api_page_signatures_are_python():
    # The generated API page shows the stubs' signatures without bodies; each is a valid definition.
    import ast

    text = (DOCS / "reference.md").read_text(encoding="utf-8")
    blocks = [code for language, code in FENCE.findall(text) if language == "python"]
    assert len(blocks) > 20
    for code in blocks:
        ast.parse("\n".join(line + ": ..." if line.startswith("def ") else line for line in code.splitlines()))


def load_hooks():
    pytest.importorskip("mkdocs")
    import importlib.util

    found = importlib.util.spec_from_file_location("docs_site_hooks", DOCS.parent / "scripts" / "docs_site_hooks.py")
    hooks = importlib.util.module_from_spec(found)
    found.loader.exec_module(hooks)
    return hooks


def test_every_guide_section_is_on_one_page_and_links_follow_it(tmp_path):
    hooks = load_hooks()
    guide = (DOCS / "guide.md").read_text(encoding="utf-8")
    (tmp_path / "guide.md").write_text(
        guide + "\n## A section added later\n\nSee [the syntax](#syntax) and [errors](#errors).\n", encoding="utf-8")
    intro, sections = hooks.guide_sections(tmp_path)
    plan = hooks.page_plan(tmp_path)
    placed = [title for _, titles in plan.values() for title in titles]
    assert sorted(placed) == sorted(set(sections) - hooks.SKIPPED_SECTIONS)   # each once, none lost
    assert plan["guide/a-section-added-later.md"] == ("A section added later", ["A section added later"])
    where = hooks.anchor_pages(plan, sections)
    moved = hooks.point_anchors(sections["A section added later"], "guide/a-section-added-later.md", where)
    assert "[the syntax](language.md#syntax)" in moved and "[errors](errors.md#errors)" in moved
