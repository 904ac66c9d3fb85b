"""MkDocs hooks of the documentation site (mkdocs.yml names this file).

docs/guide.md stays one file, whose examples run in order as one test (tests/python/test_guide.py);
the site serves it as several reference pages, one or more of its `##` sections each, with its
links between sections pointing at the right page. A section that no page below names (one
added since) gets a page of its own at the end of the guide's pages, so the build never drops it.
Links from other pages to `guide.md#section` are pointed at the page that holds the section.

The charts the tutorials show are drawn at build time by the package itself (`vorelm.plot`),
so the pictures on the site are what the code draws today.
"""

from __future__ import annotations

import os
import posixpath
import re
import tempfile
from pathlib import Path
from typing import Any

from markdown.extensions.toc import slugify
from mkdocs.structure.files import File, Files

GUIDE = "guide.md"
INTRO_NOTE = (
    "!!! note\n    The pages of the guide are one document cut into parts: the examples of each page continue "
    "from those of the pages before it, in the order of the menu.\n"
)
# Page: title, and the guide's sections it shows in the guide's order.
GUIDE_PAGES: dict[str, tuple[str, list[str]]] = {
    "guide/parameters.md": (
        "Parameters, protocols and fields", ["The four moves", "Parameters and protocols", "Fields and their key texts"],
    ),
    "guide/language.md": (
        "Syntax, numbers and functions",
        ["Syntax", "Numbers and NaN", "Windows and bounds", "Scalar functions", "Metric functions", "Custom functions"],
    ),
    "guide/data.md": (
        "Supplying, recording and replaying data",
        ["Supplying data", "From a DataFrame", "Recording a run step by step", "Replay: a metric over a whole run"],
    ),
    "guide/errors.md": ("Errors and explanations", ["Errors"]),
    "guide/runtime.md": ("Threads, pickling and JSON", ["Threads and Ctrl-C", "Pickling and JSON"]),
    "guide/sweeps.md": ("Sweeps", ["Sweeps"]),
    "guide/command-line.md": ("Command line", ["Command line"]),
}
SKIPPED_SECTIONS = {"Contents"}  # the site has its own menu
SECTION = re.compile(r"^## (.+)$", re.MULTILINE)
HEADING = re.compile(r"^#{2,6} (.+)$", re.MULTILINE)
FENCE = re.compile(r"^```[^`\n]*\n.*?^```[ \t]*$", re.DOTALL | re.MULTILINE)
ANCHOR_LINK = re.compile(r"\]\(#([\w-]+)\)")
GUIDE_LINK = re.compile(r"\]\(((?:\.\./)*)guide\.md(?:#([\w-]+))?\)")


def heading_slug(heading: str) -> str:
    return slugify(heading.replace("`", ""), "-")


def guide_sections(docs_dir: Path) -> tuple[str, dict[str, str]]:
    """The guide's text before its first section (title line dropped), and its sections by title."""
    text = (docs_dir / GUIDE).read_text(encoding="utf-8")
    starts = [m for m in SECTION.finditer(text) if not inside_fence(text, m.start())]
    intro = text[: starts[0].start()] if starts else text
    intro = re.sub(r"^# .*\n", "", intro, count=1).strip()
    sections = {}
    for i, match in enumerate(starts):
        end = starts[i + 1].start() if i + 1 < len(starts) else len(text)
        sections[match.group(1).strip()] = text[match.start(): end].rstrip() + "\n"
    return intro, sections


def inside_fence(text: str, position: int) -> bool:
    return any(m.start() < position < m.end() for m in FENCE.finditer(text))


def page_plan(docs_dir: Path) -> dict[str, tuple[str, list[str]]]:
    """GUIDE_PAGES and a page for each section that none of them names."""
    _, sections = guide_sections(docs_dir)
    named = {title for _, titles in GUIDE_PAGES.values() for title in titles}
    plan = dict(GUIDE_PAGES)
    for title in sections:
        if title not in named and title not in SKIPPED_SECTIONS:
            plan[f"guide/{heading_slug(title)}.md"] = (title, [title])
    return plan


def anchor_pages(plan: dict[str, tuple[str, list[str]]], sections: dict[str, str]) -> dict[str, str]:
    """Each heading's anchor in the guide, to the page that now holds it."""
    where = {}
    for page, (_, titles) in plan.items():
        for title in titles:
            body = FENCE.sub("", sections.get(title, ""))
            for heading in HEADING.findall(body):
                where.setdefault(heading_slug(heading.strip()), page)
    return where


def on_config(config: Any) -> Any:
    docs_dir = Path(config["docs_dir"])
    plan = page_plan(docs_dir)
    guide_nav = find_guide_nav(config["nav"])
    if guide_nav is None:
        raise SystemExit("mkdocs.yml: the menu has no 'Guide' entry for the pages of docs/guide.md")
    listed = {next(iter(entry.values())) for entry in guide_nav}
    for page, (title, _) in plan.items():
        if page not in listed:
            guide_nav.append({title: page})
    return config


def find_guide_nav(nav: list[Any]) -> list[Any] | None:
    for entry in nav:
        if isinstance(entry, dict):
            for title, children in entry.items():
                if title == "Guide" and isinstance(children, list):
                    return children
                if isinstance(children, list):
                    found = find_guide_nav(children)
                    if found is not None:
                        return found
    return None


def on_files(files: Files, config: Any) -> Files:
    docs_dir = Path(config["docs_dir"])
    intro, sections = guide_sections(docs_dir)
    plan = page_plan(docs_dir)
    where = anchor_pages(plan, sections)
    missing = [t for _, titles in plan.values() for t in titles if t not in sections]
    if missing:
        raise SystemExit(f"docs/guide.md has no section {', '.join(map(repr, missing))} (see GUIDE_PAGES)")
    for index, (page, (title, titles)) in enumerate(plan.items()):
        parts = [f"# {title}\n", INTRO_NOTE]
        if index == 0:
            parts.append(intro + "\n")
        parts += [sections[t] for t in titles]
        content = point_anchors("\n".join(parts), page, where)
        files.append(File.generated(config, page, content=content))
    for name, data in charts(docs_dir).items():
        files.append(File.generated(config, f"assets/charts/{name}", content=data))
    return files


def point_anchors(markdown: str, page: str, where: dict[str, str]) -> str:
    def replace(match: re.Match[str]) -> str:
        slug = match.group(1)
        target = where.get(slug, page)
        if target == page:
            return match.group(0)
        return f"]({posixpath.relpath(target, posixpath.dirname(page))}#{slug})"

    return ANCHOR_LINK.sub(replace, markdown)


def on_page_markdown(markdown: str, page: Any, config: Any, files: Files) -> str:
    docs_dir = Path(config["docs_dir"])
    _, sections = guide_sections(docs_dir)
    plan = page_plan(docs_dir)
    where = anchor_pages(plan, sections)
    here = page.file.src_uri
    first_page = next(iter(plan))

    def replace(match: re.Match[str]) -> str:
        slug = match.group(2)
        target = where.get(slug, first_page) if slug else first_page
        link = posixpath.relpath(target, posixpath.dirname(here) or ".")
        return f"]({link}#{slug})" if slug else f"]({link})"

    return GUIDE_LINK.sub(replace, markdown)


CHART_PAGES = ["tutorials/replay-chart.md"]
PYTHON_BLOCK = re.compile(r"^```python\n(.*?)^```", re.DOTALL | re.MULTILINE)


def charts(docs_dir: Path) -> dict[str, bytes]:
    """The pictures that the examples of CHART_PAGES write, by running them in a scratch folder:
    the site shows what the code on the page draws."""
    drawn: dict[str, bytes] = {}
    for page in CHART_PAGES:
        code = PYTHON_BLOCK.findall((docs_dir / page).read_text(encoding="utf-8"))
        with tempfile.TemporaryDirectory() as scratch:
            here = os.getcwd()
            os.chdir(scratch)
            try:
                namespace: dict[str, Any] = {"__name__": "site_page"}
                for block in code:
                    exec(compile(block, str(docs_dir / page), "exec"), namespace)
            finally:
                os.chdir(here)
            for picture in sorted(Path(scratch).iterdir()):
                if picture.suffix in (".png", ".svg"):
                    drawn[picture.name] = picture.read_bytes()
    return drawn
