#!/usr/bin/env python3
"""viewer_test.py - the HTML viewer in headless chromium, driven over the DevTools protocol.

Environment: ZPB_TOOL (the zpb program), ZPB_MKPAGE (zpbmkpage), ZPB_EXAMPLES (the samples'
folder), ZPB_BROWSER_OUT (where screenshots and viewers are kept as test outputs).
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cdp  # noqa: E402
import screenshot  # noqa: E402

TOOL = os.environ.get("ZPB_TOOL", "build/zpb")
MKPAGE = os.environ.get("ZPB_MKPAGE", "build/tests/support/zpbmkpage")
EXAMPLES = pathlib.Path(os.environ.get("ZPB_EXAMPLES", "examples"))
OUT = pathlib.Path(os.environ.get("ZPB_BROWSER_OUT", "build/browser-out"))
NS = "{http://www.w3.org/2000/svg}"


def zpb(*args):
    return subprocess.run([TOOL, *args], check=True, capture_output=True)


def make_page(description, path):
    with tempfile.NamedTemporaryFile("wb", suffix=".txt", delete=False) as f:
        f.write(description)
    try:
        subprocess.run([MKPAGE, f.name, str(path)], check=True, capture_output=True)
    finally:
        os.unlink(f.name)


class ViewerCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        OUT.mkdir(parents=True, exist_ok=True)
        cls.browser = cdp.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def open(self, html, *followed):
        """Opens html; at the end of the test it must have logged no script error and asked
        for nothing but itself and the pages named in followed (links the test follows)."""
        page = self.browser.open(pathlib.Path(html).resolve().as_uri())
        urls = [pathlib.Path(u).resolve().as_uri() for u in (html,) + followed]
        self.addCleanup(self.assert_quiet, page, urls)
        return page

    def assert_quiet(self, page, urls):
        self.assertEqual(page.errors(), [], "script errors")
        others = [u for u in page.requests() if u not in urls]
        self.assertEqual(others, [], "the page fetched something")

    def centre(self, page, selector):
        """The client centre of the first element matching selector."""
        return page.evaluate("""(() => { const r = document.querySelector(%s).getBoundingClientRect();
                                return [r.x + r.width / 2, r.y + r.height / 2]; })()""" % json.dumps(selector))


class Amplifier(ViewerCase):
    def setUp(self):
        self.html = OUT / "amplifier.html"
        zpb("html", str(EXAMPLES / "amplifier.zpb"), "-o", str(self.html))
        self.page = self.open(self.html)

    def test_search_highlights_exactly_the_nets_wires(self):
        p = self.page
        p.send("Runtime.evaluate", {"expression": "document.getElementById('search').focus()"})
        p.send("Input.insertText", {"text": "VIN"})  # typed, as a user would
        lit = p.evaluate("""[...document.querySelectorAll('svg .hit')].map(e =>
                              e.tagName + ':' + e.getAttribute('class') + ':' + e.getAttribute('data-i'))""")
        want = p.evaluate("""[...document.querySelectorAll('svg line.wire[data-net="VIN"]')].map(e =>
                               e.tagName + ':' + e.getAttribute('class') + ':' + e.getAttribute('data-i'))""")
        self.assertTrue(want)
        self.assertEqual(sorted(lit), sorted(want))
        self.assertIn("VIN", p.evaluate("document.getElementById('results').textContent"))
        # Enter zooms to the match.
        before = p.evaluate("zpbViewer.viewBox()")
        p.key("Enter", text="\r")
        after = p.evaluate("zpbViewer.viewBox()")
        self.assertLess(after[2], before[2])

    def test_clicking_r2_shows_its_refdes_value_and_record(self):
        p = self.page
        # The instance whose REFDES label says R2, clicked on its body with the mouse.
        sel = p.evaluate("""(() => { for (const g of document.querySelectorAll('g.instance'))
                   for (const t of g.querySelectorAll('text.property'))
                     if (t.getAttribute('data-name') === 'REFDES' && t.textContent === 'R2')
                       return 'g.instance[data-i="' + g.getAttribute('data-i') + '"] rect.body';
                 })()""")
        self.assertIsNotNone(sel)
        x, y = self.centre(p, sel)
        p.click(x, y)
        panel = p.evaluate("document.getElementById('details').innerText")
        self.assertIn("refdes\tR2", panel)
        self.assertIn("value\t100K", panel)
        offset = p.evaluate("document.querySelector(%s).parentNode.getAttribute('data-offset')" % json.dumps(sel))
        self.assertIn("component at offset " + offset, panel)
        self.assertIn("Pins (2)", panel)

    def test_a_click_beside_a_wire_shows_the_wire(self):
        p = self.page
        x, y = self.centre(p, 'line.wire[data-net="VIN"]')
        p.click(x, y + 3)  # the line is horizontal and thinner than that
        panel = p.evaluate("document.getElementById('details').innerText")
        self.assertIn("net\tVIN", panel)
        offset = p.evaluate("""document.querySelector('line.wire[data-net="VIN"]').getAttribute('data-offset')""")
        self.assertIn("wire at offset " + offset, panel)

    def test_zoom_changes_the_view_and_fit_restores_it(self):
        p = self.page
        home = p.evaluate("document.querySelector('svg').getAttribute('viewBox')")
        x, y = self.centre(p, "#view")
        p.wheel(x, y, -120)
        zoomed = p.evaluate("document.querySelector('svg').getAttribute('viewBox')")
        self.assertNotEqual(zoomed, home)
        self.assertLess(float(zoomed.split()[2]), float(home.split()[2]))
        p.key("+", text="+")
        p.send("Input.dispatchMouseEvent", {"type": "mousePressed", "x": x, "y": y, "button": "left", "clickCount": 1})
        p.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x + 80, "y": y + 40, "button": "left"})
        p.send("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": x + 80, "y": y + 40, "button": "left", "clickCount": 1})
        panned = p.evaluate("document.querySelector('svg').getAttribute('viewBox')")
        self.assertNotEqual(panned.split()[:2], zoomed.split()[:2])
        x, y = self.centre(p, "#fit")
        p.click(x, y)
        self.assertEqual(p.evaluate("document.querySelector('svg').getAttribute('viewBox')"), home)
        p.key("-", text="-")
        p.key("0", text="0")
        self.assertEqual(p.evaluate("document.querySelector('svg').getAttribute('viewBox')"), home)

    def test_hover_lights_every_wire_of_the_net(self):
        p = self.page
        x, y = self.centre(p, 'line.wire[data-net="IN_P"]')
        p.hover(x, y)
        lit = p.evaluate("[...document.querySelectorAll('.net-hover')].map(e => e.getAttribute('data-net'))")
        count = p.evaluate("""document.querySelectorAll('line.wire[data-net="IN_P"]').length""")
        self.assertEqual(lit, ["IN_P"] * count)
        self.assertGreater(count, 1)

    def test_the_reports_warnings_are_listed(self):
        report = json.loads(subprocess.run([TOOL, "check", "--translate", "--format", "json",
                                            str(EXAMPLES / "amplifier.zpb")], capture_output=True,
                                           check=False).stdout)
        want = len(report["pages"][0]["warnings"])
        self.assertGreater(want, 0)
        listed = self.page.evaluate("[...document.querySelectorAll('#warnings li')].map(l => l.textContent)")
        self.assertEqual(len(listed), want)
        self.assertEqual(self.page.evaluate("document.getElementById('warning-count').textContent"), str(want))
        self.assertTrue(all(": dot: " in w for w in listed), listed)

    def test_layer_switches_hide_their_layer(self):
        p = self.page
        for layer, probe in (("notes", "text.note"), ("wires", "line.wire"),
                             ("labels", "text.net-name"), ("properties", "text.property")):
            x, y = self.centre(p, '#layers input[data-layer="%s"]' % layer)
            p.click(x, y)
            drawn = "document.querySelector(%s).getBoundingClientRect().width > 0" % json.dumps(probe)
            self.assertFalse(p.evaluate(drawn), layer)
            p.click(x, y)
            self.assertTrue(p.evaluate(drawn), layer)


class Screenshots(ViewerCase):
    def test_every_sample(self):
        for page in sorted(EXAMPLES.glob("*.zpb")):
            out = OUT / (page.stem + ".png")
            self.assertEqual(screenshot.screenshot(TOOL, str(page), str(out)), [])
            colours = subprocess.run(["convert", str(out), "-format", "%k", "info:"], check=True,
                                     capture_output=True, text=True).stdout
            self.assertGreater(int(colours), 8, "%s looks blank" % out)


# Texts that would break out of their place if written unescaped.
HOSTILE = [b"<b>&amp;", b"\"'><img src=x onerror=\"window.pwned=1\">",
           b"</script><script>window.pwned=2</script>", b"<!--", b"]]>\x01\x1f\x7f", b"\\u003c&#60;"]


def quoted(b):
    return b'"' + b"".join(b"\\x%02x" % c for c in b) + b'"'


class Hostile(ViewerCase):
    """Every text field of a page holds markup; both writers keep it text."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.dir = pathlib.Path(tempfile.mkdtemp(prefix="zpb-hostile-")) / "d<i onclick=x>&'"
        cls.dir.mkdir()
        lines = [b"comp 0 0 " + quoted(HOSTILE[0] + b"border"),
                 b'prop "COMMENT_BODY" "TRUE" at=0,0 nvvv=1024',
                 b"prop " + quoted(HOSTILE[1]) + b" " + quoted(HOSTILE[2]) + b" at=0,0 nvvv=256"]
        for k, text in enumerate(HOSTILE):
            x = 100 * (k + 1)
            lines += [b"comp %d 100 " % x + quoted(text) + b" pins=(-50,0)(50,0)",
                      b'prop "PATH" ' + quoted(text + b"%d" % k) + b" at=%d,100 nvvv=1024" % x,
                      b"prop " + quoted(b"N" + text) + b" " + quoted(text) + b" at=%d,100 nvvv=256" % x,
                      b'prop "REFDES" ' + quoted(text) + b" at=%d,100 nvvv=1025" % x,
                      b'prop "PINTYPE" ' + quoted(text) + b" owner=256 at=%d,100,50,0 nvvv=1" % x,
                      b"wire %d 200 %d 200" % (x, x + 50),
                      b'prop "SIG_NAME" ' + quoted(text) + b" owner=1 at=%d,200,%d,200 nvvv=256" % (x, x + 50),
                      b"note %d 300 " % x + quoted(text) + b" size=10",
                      b"dot %d 200 " % x + quoted(text)]
        cls.page = cls.dir / "p<b>&'\".zpb"
        make_page(b"\n".join(lines) + b"\n", cls.page)
        # The same page with enough wires that the viewer carries its picture as script text.
        cls.large = cls.dir / "large.zpb"
        wires = [b"wire %d %d %d %d" % (10 * (k % 2000), -500 - 10 * (k // 2000), 10 * (k % 2000) + 10,
                                        -500 - 10 * (k // 2000)) for k in range(20001)]
        make_page(b"\n".join(lines + wires) + b"\n", cls.large)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir.parent, ignore_errors=True)
        super().tearDownClass()

    def expected(self, b):
        """The text as the page shows it: bytes as ISO 8859-1, controls as U+FFFD."""
        return "".join("\ufffd" if c < 0x20 else chr(c) for c in b)

    def test_svg_keeps_every_text_as_text(self):
        root = ET.fromstring(zpb("svg", str(self.page)).stdout)
        texts = ["".join(t.itertext()) for t in root.iter(NS + "text")]
        for text in HOSTILE:
            self.assertIn(self.expected(text), texts)
        self.assertEqual([e.tag for e in root.iter() if e.tag.endswith("img") or e.tag.endswith("script")], [])
        names = {e.get("data-name") for e in root.iter(NS + "g")}
        self.assertIn(self.expected(HOSTILE[2] + b"2"), names)

    def test_html_runs_no_page_text_as_script(self):
        for page, deferred in ((self.page, False), (self.large, True)):
            with self.subTest(deferred=deferred):
                self.check_html(page, deferred)

    def check_html(self, page, deferred):
        html = OUT / ("hostile-large.html" if deferred else "hostile.html")
        zpb("html", str(page), "-o", str(html))
        self.assertEqual(b'id="zpb-svg"' in html.read_bytes(), deferred)
        p = self.open(html)
        self.assertIsNone(p.evaluate("window.pwned === undefined ? null : window.pwned"))
        self.assertEqual(p.evaluate("document.scripts.length"), 2)
        self.assertEqual(p.evaluate("document.querySelectorAll('img, b, i').length"), 0)
        self.assertEqual(p.evaluate("""[...document.querySelectorAll('*')].flatMap(e =>
                                         [...e.attributes].filter(a => a.name.startsWith('on'))).length"""), 0)
        self.assertEqual(p.evaluate("document.title"), page.stem)
        self.assertIn("d<i onclick=x>&'", p.evaluate("document.querySelector('h1').textContent"))
        data = json.loads(p.evaluate("document.getElementById('zpb-data').textContent"))
        self.assertEqual(sorted(n["text"] for n in data["notes"]),
                         sorted(t.decode("latin-1") for t in HOSTILE))
        # Searched and shown in the panel, still text.
        self.assertGreater(p.evaluate("zpbViewer.search('</script>')"), 0)
        p.evaluate("zpbViewer.showResult(0)")
        self.assertIn("</script><script>window.pwned=2</script>",
                      p.evaluate("document.getElementById('details').textContent"))
        self.assertEqual(p.evaluate("document.scripts.length"), 2)

    def test_folder_index_keeps_names_as_text(self):
        out = pathlib.Path(tempfile.mkdtemp(prefix="zpb-site-"))
        self.addCleanup(shutil.rmtree, out, True)
        zpb("html", str(self.dir.parent), "-o", str(out))
        p = self.open(out / "index.html")
        self.assertEqual(p.evaluate("document.querySelectorAll('img, b, i, script').length"), 0)
        self.assertIn("p<b>&'\".zpb", p.evaluate("document.querySelector('table').textContent"))


class EmptyPage(ViewerCase):
    def test_an_empty_page_opens_quietly(self):
        scratch = pathlib.Path(tempfile.mkdtemp(prefix="zpb-empty-"))
        self.addCleanup(shutil.rmtree, scratch, True)
        make_page(b"", scratch / "empty.zpb")
        zpb("html", str(scratch / "empty.zpb"), "-o", str(scratch / "empty.html"))
        p = self.open(scratch / "empty.html")
        self.assertEqual(p.evaluate("zpbViewer.search('x')"), 0)
        p.key("+", text="+")
        p.key("0", text="0")


class UnnamedNets(ViewerCase):
    """Nets without a signal name: hover and the panel reach them like named ones."""

    def test_hover_and_click_light_an_unnamed_net(self):
        scratch = pathlib.Path(tempfile.mkdtemp(prefix="zpb-unnamed-"))
        self.addCleanup(shutil.rmtree, scratch, True)
        # Two unnamed nets of two wires each (joined at an end), and a named net of one wire.
        make_page(b"wire 0 0 100 0\nwire 100 0 100 100\n"
                  b"wire 300 0 400 0\nwire 400 0 400 100\n"
                  b"wire 0 300 100 300\n"
                  b'prop "SIG_NAME" "N1" owner=1 at=0,300,100,300 nvvv=256\n', scratch / "u.zpb")
        zpb("html", str(scratch / "u.zpb"), "-o", str(scratch / "u.html"))
        p = self.open(scratch / "u.html")
        first = "line.wire[x1='0'][y1='0']"
        net = p.evaluate("document.querySelector(%s).getAttribute('data-net-id')" % json.dumps(first))
        self.assertIsNotNone(net)
        self.assertIsNone(p.evaluate("document.querySelector(%s).getAttribute('data-net')" % json.dumps(first)))
        x, y = self.centre(p, first)
        p.hover(x, y)
        lit = p.evaluate("[...document.querySelectorAll('.net-hover')].map(e => e.getAttribute('data-net-id'))")
        self.assertEqual(lit, [net, net])
        p.click(x, y)
        self.assertEqual(p.evaluate("document.querySelectorAll('.selected').length"), 2)  # both wires of the net
        self.assertIn("(unnamed)", p.evaluate("document.getElementById('panel').textContent"))
        # Search finds the named net and no unnamed one.
        self.assertEqual(p.evaluate("zpbViewer.search('N1')"), 1)


class Folder(ViewerCase):
    def test_index_lists_and_links_every_page(self):
        src = pathlib.Path(tempfile.mkdtemp(prefix="zpb-folder-"))
        out = pathlib.Path(tempfile.mkdtemp(prefix="zpb-site-"))
        self.addCleanup(shutil.rmtree, src, True)
        self.addCleanup(shutil.rmtree, out, True)
        (src / "a" / "b").mkdir(parents=True)
        shutil.copy(EXAMPLES / "amplifier.zpb", src / "a" / "b" / "amp.ZPB")
        shutil.copy(EXAMPLES / "divider.zpb", src / "div.zpb")
        (src / "a" / "broken.zpb").write_bytes((EXAMPLES / "divider.zpb").read_bytes()[:300])
        run = subprocess.run([TOOL, "html", str(src), "-o", str(out)], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("broken.zpb: premature end of file", run.stderr)
        self.assertTrue((out / "a" / "b" / "amp.html").is_file())
        self.assertTrue((out / "div.html").is_file())
        self.assertFalse((out / "a" / "broken.html").exists())
        p = self.open(out / "index.html", out / "a" / "b" / "amp.html")
        rows = p.evaluate("[...document.querySelectorAll('tr.page a')].map(a => a.getAttribute('href'))")
        self.assertEqual(rows, ["a/b/amp.html", "div.html"])
        failed = p.evaluate("document.querySelector('tr.failed').textContent")
        self.assertIn("premature end of file", failed)
        self.assertIn("3 pages, 1 failed", p.evaluate("document.getElementById('totals').textContent"))
        # Follow a link with the mouse; the page's own link leads back.
        x, y = self.centre(p, 'a[href="a/b/amp.html"]')
        since = len(self.browser.events)
        p.click(x, y)
        self.browser.wait_event("Page.loadEventFired", p.session, since=since)
        self.assertEqual(p.evaluate("document.title"), "amp.ZPB")  # as `zpb json` names it
        self.assertEqual(p.evaluate("document.querySelector('#bar a').getAttribute('href')"), "../../index.html")
        self.assertEqual(p.errors(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
