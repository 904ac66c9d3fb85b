"""Executes the example notebook and checks that each object showed its rich display.

    python scripts/docs_notebook.py examples/notebook.ipynb OUT_DIR

It runs every cell with nbclient (the `python3` kernel of this environment), fails on the first
error, and checks the outputs: HTML for the sealed parameters, the expression, the condition, the
series (with its sparkline) and the explanation, and a PNG for the chart. It writes the executed
notebook and a plain HTML page of its outputs to OUT_DIR, for a person (and the browser check) to
look at.
"""

from __future__ import annotations

import html
import sys
from pathlib import Path

# What each displayed cell must show, in cell order: (mime type, a marker of the right display).
EXPECTED = [
    ("text/html", 'class="vorelm-parameters"'),
    ("text/html", 'class="vorelm-expression"'),
    ("text/html", 'class="vorelm-condition"'),
    ("text/html", "<svg"),
    ("text/html", 'class="vorelm-explanation"'),
    ("image/png", ""),
]


def main(argv: list[str]) -> int:
    import nbformat
    from nbclient import NotebookClient

    source, out_dir = Path(argv[0]), Path(argv[1])
    notebook = nbformat.read(source, as_version=4)
    out_dir.mkdir(parents=True, exist_ok=True)
    NotebookClient(notebook, timeout=300, kernel_name="python3", resources={"metadata": {"path": str(out_dir)}}).execute()
    nbformat.write(notebook, out_dir / source.name)

    shown = [output["data"] for cell in notebook.cells if cell.cell_type == "code"
             for output in cell.get("outputs", []) if output.get("output_type") == "execute_result"]
    failures = []
    if len(shown) != len(EXPECTED):
        failures.append(f"{len(shown)} cells showed a result, {len(EXPECTED)} expected")
    for index, (data, (mime, marker)) in enumerate(zip(shown, EXPECTED)):
        if mime not in data or marker not in data[mime]:
            failures.append(f"result {index + 1}: no {mime} with {marker!r}")
    page = ["<!doctype html><meta charset='utf-8'><link rel='icon' href='data:,'><title>vorelm notebook outputs</title><body style='margin:16px'>"]
    for cell in notebook.cells:
        if cell.cell_type != "code":
            continue
        page.append(f"<pre style='background:#f4f4f4;padding:6px'>{html.escape(cell.source)}</pre>")
        for output in cell.get("outputs", []):
            data = output.get("data", {})
            if "text/html" in data:
                page.append(data["text/html"])
            elif "image/png" in data:
                page.append(f"<img alt='chart' src='data:image/png;base64,{data['image/png'].strip()}'>")
    (out_dir / "notebook-outputs.html").write_text("\n".join(page), encoding="utf-8")
    for failure in failures:
        print(f"notebook: {failure}", file=sys.stderr)
    print(f"notebook: {source} executed, {len(shown)} rich results; written to {out_dir}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
