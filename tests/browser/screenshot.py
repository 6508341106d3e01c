#!/usr/bin/env python3
"""screenshot.py - a page's viewer in headless chromium, saved as PNG.

usage: screenshot.py ZPB PAGE.zpb OUT.png [--width W --height H]

Writes the page's viewer with `zpb html` next to OUT.png, opens it from file:// and saves what
the browser shows. The browser tests make every sample's screenshot with it, and the README's
picture (docs/img/amplifier.png) is made by the same command:
    python3 tests/browser/screenshot.py build/zpb examples/amplifier.zpb docs/img/amplifier.png
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402


def screenshot(tool, page, out, width=1280, height=860):
    """Returns the browser's script errors (an empty list when there were none)."""
    with tempfile.TemporaryDirectory(prefix="zpb-shot-") as scratch:
        html = os.path.join(scratch, pathlib.Path(page).stem + ".html")
        subprocess.run([tool, "html", page, "-o", html], check=True)
        with cdp.Browser(width, height) as browser:
            view = browser.open(pathlib.Path(html).resolve().as_uri())
            with open(out, "wb") as f:
                f.write(view.screenshot())
            return view.errors()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("page")
    parser.add_argument("out")
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--height", type=int, default=860)
    a = parser.parse_args()
    errors = screenshot(a.tool, a.page, a.out, a.width, a.height)
    for e in errors:
        print(e, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
