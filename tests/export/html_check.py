#!/usr/bin/env python3
"""html_check.py - `zpb html` as a command: outputs kept on failure, standard input, the folder
viewer's files and links. (The viewer itself is tested in the browser: tests/browser.)

usage: html_check.py ZPB EXAMPLES_DIR
"""
import html.parser
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL, EXAMPLES = None, None


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links = []

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.links.append(dict(attrs)["href"])


def run(*args, **kw):
    return subprocess.run([TOOL, "html", *args], capture_output=True, **kw)


class HtmlCommand(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zpb-html-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_a_failed_page_leaves_the_target_as_it_was(self):
        target = self.dir / "keep.html"
        target.write_bytes(b"previous")
        broken = self.dir / "broken.zpb"
        broken.write_bytes((EXAMPLES / "divider.zpb").read_bytes()[:300])
        r = run(str(broken), "-o", str(target))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode(), "%s: premature end of file\n" % broken)
        self.assertEqual(target.read_bytes(), b"previous")
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["broken.zpb", "keep.html"])

    def test_the_page_itself_is_never_the_output(self):
        page = self.dir / "p.zpb"
        shutil.copy(EXAMPLES / "divider.zpb", page)
        r = run(str(page), "-o", str(self.dir / "." / "p.zpb"))
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"input and output are the same file", r.stderr)
        self.assertEqual(page.read_bytes(), (EXAMPLES / "divider.zpb").read_bytes())

    def test_standard_input_from_a_file_and_a_pipe(self):
        with open(EXAMPLES / "divider.zpb", "rb") as page:
            from_file = run("-", "-o", "-", stdin=page)
        from_pipe = run("-", "-o", "-", input=(EXAMPLES / "divider.zpb").read_bytes())
        for r in (from_file, from_pipe):
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn(b"<title>stdin</title>", r.stdout)
            self.assertEqual(r.stdout.count(b'class="wire'), 3)

    def test_folder_mirrors_and_links_every_page(self):
        src, out = self.dir / "in", self.dir / "out"
        (src / "sub").mkdir(parents=True)
        shutil.copy(EXAMPLES / "divider.zpb", src / "index.zpb")  # would take the index's name
        shutil.copy(EXAMPLES / "amplifier.zpb", src / "sub" / "a b%.zpb")
        (src / "sub" / "notes.txt").write_text("not a page")
        r = run(str(src), "-o", str(out))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(str(p.relative_to(out)) for p in out.rglob("*") if p.is_file()),
                         ["index.html", "index.zpb.html", "sub/a b%.html"])
        links = Links()
        links.feed((out / "index.html").read_text())
        self.assertEqual(links.links, ["index.zpb.html", "sub/a%20b%25.html"])
        back = Links()
        back.feed((out / "sub" / "a b%.html").read_text())
        self.assertEqual(back.links, ["../index.html"])


if __name__ == "__main__":
    TOOL, EXAMPLES = sys.argv[1], pathlib.Path(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
