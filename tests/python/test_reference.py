import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def test_reference_page_is_current():
    # The page is made from the stubs and the installed module's docstrings: a new method, argument
    # or exception that is not in the stubs, or a page not regenerated after a change, fails here.
    result = subprocess.run(
        [sys.executable, "-P", str(ROOT / "scripts" / "docs_reference.py"), "--check"],
        capture_output=True, text=True, timeout=120,
    )
    assert result.returncode == 0, (
        "docs/reference.md is out of date: run `python scripts/docs_reference.py --write`\n" + result.stderr
    )
