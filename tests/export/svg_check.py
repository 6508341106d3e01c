#!/usr/bin/env python3
"""svg_check.py - the SVG of a page, parsed as XML, against the page's own description.

usage: svg_check.py ZPB DESCRIPTION.txt PAGE.zpb...   (the pages made from the description)

For each page: every wire, dot, note, instance body and pin stub is drawn once, at its place
(y negated); each wire end that meets a pin meets the end of that pin's stub; net names and
visible properties are drawn in their owner's element, hidden ones nowhere there; every drawn
element names its record by kind and offset, and `zpb info` lists a record of that kind there.
Pins are placed relative to their component (the rule the samples' evidence picks).
"""
import collections
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pagedesc  # noqa: E402

NS = "{http://www.w3.org/2000/svg}"


def classes(e):
    return e.get("class", "").split()


def find(root, tag, cls):
    return [e for e in root.iter(NS + tag) if cls in classes(e)]


def num(v):
    return round(float(v), 2)


def info_records(tool, page):
    out = subprocess.run([tool, "info", page], check=True, capture_output=True, text=True).stdout
    records = {}
    for m in re.finditer(r"^\s+(\d+)\s+\d+\s+(\d)\s+(\w+)\s+0x", out, re.M):
        records[int(m.group(1))] = (m.group(3), int(m.group(2)))
    return records


def check(tool, records, page, problems):
    def problem(message):
        problems.append("%s: %s" % (page, message))

    svg = subprocess.run([tool, "svg", page], check=True, capture_output=True).stdout
    root = ET.fromstring(svg)
    if root.tag != NS + "svg" or len(root.get("viewBox", "").split()) != 4:
        problem("not an svg root with a viewBox")
    if not root.get("width", "").endswith("%"):
        problem("width is not relative: %r" % root.get("width"))

    comps = [r for r in records if r["kind"] == "comp"]
    props = [r for r in records if r["kind"] == "prop"]
    wires = [r for r in records if r["kind"] == "wire"]
    named = {}  # position -> instance name
    for p in props:
        if p["name"].upper() == b"PATH" and p.get("owner", 0) == 0:
            named.setdefault((p["x1"], p["y1"]), pagedesc.text(p["value"]))
    border = next(((p["x1"], p["y1"]) for p in props
                   if p["name"].upper() == b"COMMENT_BODY" and p.get("owner", 0) == 0), None)

    # Wires: one line each, ends with y negated.
    lines = find(root, "line", "wire")
    got = collections.Counter(tuple(int(l.get(a)) for a in ("x1", "y1", "x2", "y2")) for l in lines)
    want = collections.Counter((w["x1"], -w["y1"], w["x2"], -w["y2"]) for w in wires)
    if got != want:
        problem("wires drawn %s, page has %s" % (sorted(got.elements()), sorted(want.elements())))

    # Dots at their places, once.
    got = collections.Counter((int(c.get("cx")), int(c.get("cy"))) for c in find(root, "circle", "dot"))
    want = collections.Counter((d["x"], -d["y"]) for d in records if d["kind"] == "dot")
    if got != want:
        problem("dots drawn %s, page has %s" % (sorted(got), sorted(want)))

    # Notes: their text once, with a box of the same record.
    notes = find(root, "text", "note")
    got = collections.Counter(n.text or "" for n in notes)
    want = collections.Counter(pagedesc.text(n["text"]) for n in records if n["kind"] == "note")
    if got != want:
        problem("notes drawn %s, page has %s" % (sorted(got), sorted(want)))
    boxes = {b.get("data-offset") for b in find(root, "rect", "note-box")}
    if boxes != {n.get("data-offset") for n in notes} or len(boxes) != len(notes):
        problem("note boxes do not match the notes one to one")

    # Instances: one group per named component and the border; a body and a stub per pin.
    groups = find(root, "g", "instance")
    by_name = collections.defaultdict(list)
    for g in groups:
        by_name[g.get("data-name")].append(g)
    stub_ends = set()
    for c in comps:
        at = (c["x"], c["y"])
        names = ([named[at]] if at in named else []) + (["PAGE_BORDER"] if at == border else [])
        for name in names:
            if len(by_name.get(name, [])) != 1:
                problem("instance %s drawn %d times" % (name, len(by_name.get(name, []))))
                continue
            g = by_name[name][0]
            if name == "PAGE_BORDER":
                if "page-border" not in classes(g) or g.find(NS + "rect[@class='frame']") is None:
                    problem("page border drawn without its frame")
                continue
            if len(g.findall(NS + "rect[@class='body']")) != 1:
                problem("instance %s has no single body" % name)
            stubs = g.findall(NS + "line[@class='stub']")
            got = collections.Counter((int(s.get("x1")), int(s.get("y1"))) for s in stubs)
            want = collections.Counter((c["x"] + px, -(c["y"] + py)) for px, py in c.get("pins", []))
            if got != want:
                problem("stubs of %s start at %s, pins are at %s" % (name, sorted(got), sorted(want)))
            stub_ends.update(want)
            for s in stubs:  # a stub has length, and ends on the body's outline
                x1, y1, x2, y2 = (num(s.get(a)) for a in ("x1", "y1", "x2", "y2"))
                body = g.find(NS + "rect[@class='body']")
                bx, by = num(body.get("x")), num(body.get("y"))
                bw, bh = num(body.get("width")), num(body.get("height"))
                on_edge = ((x2 in (bx, round(bx + bw, 2)) and by <= y2 <= by + bh) or
                           (y2 in (by, round(by + bh, 2)) and bx <= x2 <= bx + bw))
                if (x1, y1) == (x2, y2) or not on_edge:
                    problem("stub of %s from %s does not reach its body" % (name, (x1, y1)))
    if len(groups) != sum(len(v) for v in by_name.values()) or \
            len(groups) != len(set(named.values())) + (1 if border else 0):
        problem("%d instance groups for %d instances" % (len(groups), len(named)))
    # Each wire end that meets a pin meets a stub's end there.
    for l in lines:
        for end in ((int(l.get("x1")), int(l.get("y1"))), (int(l.get("x2")), int(l.get("y2")))):
            pins = {(c["x"] + px, -(c["y"] + py)) for c in comps for px, py in c.get("pins", [])}
            if end in pins and end not in stub_ends:
                problem("wire end %s meets a pin without a stub" % (end,))

    # Properties: visible ones in their owner's element as the rule shows them, hidden absent.
    for p in props:
        owner, shown = p.get("owner", 0), pagedesc.shown(p)
        name = pagedesc.text(p["name"].strip(b'"'))
        if owner in (0, 256):
            at = (p["x1"], p["y1"])
            inst = "PAGE_BORDER" if at == border and at not in named else named.get(at)
            if name.upper() in ("PATH", "COMMENT_BODY") or inst not in by_name:
                continue
            g = by_name[inst][0]
            texts = [(t.get("data-name"), t.text) for t in g.iter(NS + "text")]
        elif owner == 1:
            ends = (p["x1"], -p["y1"], p["x2"], -p["y2"])
            idx = {l.get("data-i") for l in lines
                   if tuple(int(l.get(a)) for a in ("x1", "y1", "x2", "y2")) == ends}
            texts = [(t.get("data-name"), t.text) for t in root.iter(NS + "text")
                     if t.get("data-owner") == "wire" and t.get("data-i") in idx]
        else:
            continue
        if shown is None:
            if any(n == name for n, _ in texts):
                problem("hidden property %s drawn" % name)
        elif (name, pagedesc.text(shown)) not in texts:
            problem("property %s not drawn as %r (drawn: %s)" % (name, pagedesc.text(shown), texts))
    for p in props:
        if p.get("owner") == 1 and p["name"].upper() == b"SIG_NAME" and pagedesc.shown(p):
            if not any(t.text == pagedesc.text(p["value"]) for t in find(root, "text", "net-name")):
                problem("net name %s not drawn" % pagedesc.text(p["value"]))

    # Record references: every drawn element names a record that `zpb info` lists, of its kind.
    listed = info_records(tool, page)
    drawn = lines + find(root, "circle", "dot") + notes + groups + find(root, "text", "property") + \
        find(root, "text", "net-name") + [e for e in root.iter() if "arc" in classes(e)]
    for e in drawn:
        kind, offset = e.get("data-kind"), e.get("data-offset")
        if kind is None or offset is None or listed.get(int(offset), (None,))[0] != kind:
            problem("%s element refers to %s at %s, not a listed record" % (e.tag, kind, offset))
    for kind, elements in (("wire", lines), ("dot", find(root, "circle", "dot")), ("note", notes)):
        offsets = [e.get("data-offset") for e in elements]
        if len(set(offsets)) != len(offsets):
            problem("two %s elements share a record" % kind)


COLOUR = re.compile(r"#[0-9a-fA-F]{3,6}\b")


def check_black_and_white(tool, page, problems):
    """--black-and-white: every colour of the picture, in its style sheet and on its elements,
    is black or white; without it the palette's colours are there."""
    plain = subprocess.run([tool, "svg", page], check=True, capture_output=True).stdout.decode()
    bw = subprocess.run([tool, "svg", "--black-and-white", page], check=True,
                        capture_output=True).stdout.decode()
    used = {c.lower() for c in COLOUR.findall(bw)}
    if not used <= {"#000", "#fff", "#000000", "#ffffff"}:
        problems.append("%s: colours in black and white: %s" % (page, sorted(used)))
    if len({c.lower() for c in COLOUR.findall(plain)}) < 5:
        problems.append("%s: the coloured picture has hardly any colours" % page)
    if len(ET.fromstring(bw.encode())) != len(ET.fromstring(plain.encode())):
        problems.append("%s: black and white draws other elements" % page)


def check_sizes_ignore_extent(tool, mkpage, description, problems):
    """The same page with a far-away resistor added (the extent grows tenfold or more): the
    labels, stubs and dots keep their sizes."""
    import tempfile
    with tempfile.TemporaryDirectory(prefix="zpb-svg-") as scratch:
        sizes = []
        for extra in ("", 'comp 30000 30000 "RES" pins=(-50,0)(50,0)\n'
                          'prop "PATH" "IFAR" at=30000,30000 nvvv=1024\n'):
            desc, page = os.path.join(scratch, "p.txt"), os.path.join(scratch, "p.zpb")
            with open(description, "rb") as f, open(desc, "wb") as out:
                out.write(f.read() + extra.encode())
            subprocess.run([mkpage, desc, page], check=True, capture_output=True)
            root = ET.fromstring(subprocess.run([tool, "svg", page], check=True,
                                                capture_output=True).stdout)
            stub = find(root, "line", "stub")[0]
            length = abs(float(stub.get("x1")) - float(stub.get("x2"))) + \
                abs(float(stub.get("y1")) - float(stub.get("y2")))
            sizes.append((root.get("data-label"), root.get("data-grid"), length,
                          [t.get("font-size") for t in find(root, "text", "property")][:3],
                          float(root.get("viewBox").split()[2])))
        if sizes[0][:4] != sizes[1][:4] or sizes[1][4] < 10 * sizes[0][4]:
            problems.append("%s: sizes follow the extent: %s" % (description, sizes))


def check_palette(tool, mkpage, problems):
    """Colour codes through the palette: a component's body, a note, an arc; 17 is 1 again, 100
    (clamped by the translator) the kind's own colour; none in black and white."""
    import tempfile
    want = {"body": "#1c5fb4", "note": "#c01c28", "arc": "#c01c28"}
    with tempfile.TemporaryDirectory(prefix="zpb-svg-") as scratch:
        desc, page = os.path.join(scratch, "p.txt"), os.path.join(scratch, "p.zpb")
        with open(desc, "w") as f:
            f.write('comp 0 0 "R" color=3 pins=(-50,0)(50,0)\nprop "PATH" "I1" at=0,0\n'
                    'note 0 100 "N" size=10 color=1\nnote 0 200 "M" size=10 color=100\n'
                    'arc 0 0 20 0 90 color=17\n')
        subprocess.run([mkpage, desc, page], check=True, capture_output=True)
        for bw in (False, True):
            root = ET.fromstring(subprocess.run([tool, "svg", page] + (["--black-and-white"] if bw else []),
                                                check=True, capture_output=True).stdout)
            got = {"body": find(root, "rect", "body")[0].get("style"),
                   "note": [n.get("style") for n in find(root, "text", "note") if n.text == "N"][0],
                   "arc": [e for e in root.iter() if "arc" in classes(e)][0].get("style")}
            plain = [n.get("style") for n in find(root, "text", "note") if n.text == "M"][0]
            for kind, style in got.items():
                expected = None if bw else want[kind]
                if (style is None) != (expected is None) or (expected and expected not in style):
                    problems.append("palette: %s drawn with %r, not %r (black and white: %s)"
                                    % (kind, style, expected, bw))
            if plain is not None:
                problems.append("palette: colour 100 is not the note's own colour: %r" % plain)


def main():
    tool, description, pages = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(description, encoding="latin-1") as f:
        records = pagedesc.parse(f.read())
    problems = []
    for page in pages:
        check(tool, records, page, problems)
        check_black_and_white(tool, page, problems)
    if os.environ.get("ZPB_MKPAGE"):
        check_sizes_ignore_extent(tool, os.environ["ZPB_MKPAGE"], description, problems)
        check_palette(tool, os.environ["ZPB_MKPAGE"], problems)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
