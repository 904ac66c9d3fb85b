"""Opens the built documentation site in headless Chromium and checks it as a reader would see it.

    python scripts/docs_browser_check.py SITE_DIR SCREENSHOT_DIR [--chromium PATH] [--extra FILE.html]

It serves SITE_DIR on the loopback address (127.0.0.1, a free port), drives Debian's Chromium
through Playwright (`executable_path`: no browser is downloaded), and checks that the home page
and the pages below render with a title and no console error or failed request, that the
language's code blocks are highlighted, and that the search finds "replay". A full-page
screenshot of each page (and of the search) goes to SCREENSHOT_DIR, for a person to look at.
Exits 1 with one line per failure.
"""

from __future__ import annotations

import argparse
import contextlib
import functools
import http.server
import shutil
import sys
import threading
from pathlib import Path
from typing import Iterator

PAGES = {
    "home": "index.html",
    "tutorial-replay-chart": "tutorials/replay-chart.html",
    "reference-grammar": "reference/grammar.html",
    "guide-language": "guide/language.html",
    "how-to-why-none": "how-to/why-none.html",
}
# Pages with ```vorelm blocks: each must show at least one field coloured as a variable.
HIGHLIGHTED = {"home", "reference-grammar", "tutorial-replay-chart"}
HIGHLIGHTED_FIELD = ".language-vorelm .nv"  # Pygments' class for Name.Variable: a field
TIMEOUT_MS = 30_000


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format: str, *args: object) -> None:
        pass


@contextlib.contextmanager
def serve(directory: Path) -> Iterator[str]:
    handler = functools.partial(QuietHandler, directory=str(directory))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/"
    finally:
        server.shutdown()
        server.server_close()


def check(site: Path, screenshots: Path, chromium: str, extra: list[Path]) -> list[str]:
    from playwright.sync_api import sync_playwright

    failures: list[str] = []
    screenshots.mkdir(parents=True, exist_ok=True)
    with serve(site) as root, sync_playwright() as playwright:
        browser = playwright.chromium.launch(executable_path=chromium, headless=True)
        page = browser.new_page(viewport={"width": 1280, "height": 900})
        problems: list[str] = []
        page.on("console", lambda message: problems.append(f"console {message.type}: {message.text}")
                if message.type == "error" else None)
        page.on("pageerror", lambda error: problems.append(f"page error: {error}"))
        page.on("requestfailed", lambda request: problems.append(f"request failed: {request.url}"))
        page.on("response", lambda response: problems.append(f"HTTP {response.status}: {response.url}")
                if response.status >= 400 else None)

        for name, path in PAGES.items():
            problems.clear()
            page.goto(root + path, wait_until="networkidle", timeout=TIMEOUT_MS)
            heading = page.locator("article h1").first
            if not heading.is_visible():
                failures.append(f"{path}: no visible title")
            if name in HIGHLIGHTED and page.locator(HIGHLIGHTED_FIELD).count() == 0:
                failures.append(f"{path}: the language's code blocks are not highlighted")
            broken = page.evaluate("[...document.images].filter(i => !i.complete || i.naturalWidth === 0).map(i => i.src)")
            failures += [f"{path}: image not shown: {src}" for src in broken]
            page.screenshot(path=str(screenshots / f"{name}.png"), full_page=True)
            failures += [f"{path}: {problem}" for problem in problems]

        problems.clear()
        page.goto(root + "index.html", wait_until="networkidle", timeout=TIMEOUT_MS)
        search = page.locator("input.md-search__input")
        search.click()
        search.press_sequentially("replay", delay=50)  # keystrokes, as the search listens to them
        try:
            page.locator(".md-search-result__item").first.wait_for(timeout=TIMEOUT_MS)
            found = page.locator(".md-search-result__item").all_inner_texts()
            if not any("replay" in text.lower() for text in found):
                failures.append("search: no result mentions 'replay'")
        except Exception as error:  # the timeout of wait_for
            failures.append(f"search for 'replay' found nothing: {error}")
        page.screenshot(path=str(screenshots / "search-replay.png"))
        failures += [f"search: {problem}" for problem in problems]

        for document in extra:
            problems.clear()
            target = site / "_checked" / document.name
            target.parent.mkdir(exist_ok=True)
            shutil.copy(document, target)
            page.goto(root + f"_checked/{document.name}", wait_until="networkidle", timeout=TIMEOUT_MS)
            page.screenshot(path=str(screenshots / f"{document.stem}.png"), full_page=True)
            failures += [f"{document.name}: {problem}" for problem in problems]
            shutil.rmtree(target.parent)
        browser.close()
    return failures


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("site", type=Path)
    parser.add_argument("screenshots", type=Path)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    parser.add_argument("--extra", type=Path, action="append", default=[], help="another HTML file to open and capture")
    args = parser.parse_args(argv)
    failures = check(args.site, args.screenshots, args.chromium, args.extra)
    for failure in failures:
        print(f"browser check: {failure}", file=sys.stderr)
    shown = len(PAGES) + 1 + len(args.extra)
    print(f"browser check: {shown} pages opened, {len(failures)} failures; screenshots in {args.screenshots}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
