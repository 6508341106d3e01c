#!/usr/bin/env python3
"""large_test.py - a page of 100,000 components opens in the viewer and answers a search.

Environment as for viewer_test.py. Slow by nature (the browser lays out about a million
elements); the protocol's answers may take up to ZPB_CDP_TIMEOUT seconds.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bigpage  # noqa: E402
import cdp  # noqa: E402
from viewer_test import MKPAGE, TOOL, make_page  # noqa: E402

COMPONENTS = 100000


class LargePage(unittest.TestCase):
    def test_opens_and_answers_a_search(self):
        scratch = pathlib.Path(tempfile.mkdtemp(prefix="zpb-large-"))
        self.addCleanup(shutil.rmtree, scratch, True)
        page, html = scratch / "large.zpb", scratch / "large.html"
        make_page(bigpage.description(COMPONENTS), page)
        subprocess.run([TOOL, "html", str(page), "-o", str(html)], check=True)
        with cdp.Browser() as browser:
            view = browser.open(html.resolve().as_uri())
            self.assertEqual(view.evaluate("document.querySelectorAll('g.instance').length"), COMPONENTS)
            # R4242 and R42420 to R42429.
            self.assertEqual(view.evaluate("zpbViewer.search('R4242')"), 11)
            lit = view.evaluate("zpbViewer.highlighted().map(e => e.getAttribute('class'))")
            self.assertEqual(lit, ["instance hit"] * 11)
            home = view.evaluate("zpbViewer.viewBox()")
            view.evaluate("zpbViewer.showResult(10)")
            near = view.evaluate("zpbViewer.viewBox()")
            self.assertLess(near[2], home[2] / 50)  # zoomed in close to the one match
            panel = view.evaluate("document.getElementById('details').innerText")
            self.assertIn("refdes\tR4242\n", panel)
            self.assertEqual(view.errors(), [])
            self.assertEqual([u for u in view.requests() if u != html.resolve().as_uri()], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
