#!/usr/bin/env python3
# svg_check.py - the tool's SVG parses as XML and draws one element per wire, arc, text and
# instance of the translated page, as `zpb json` reports them.
#
# usage: svg_check.py ZPB PAGE...   (exit status 0 when every page passes)
import json
import subprocess
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/2000/svg}"


def classes(element):
    return element.get("class", "").split()


def check(tool, page):
    problems = []
    doc = json.loads(subprocess.run([tool, "json", page], check=True, capture_output=True).stdout)
    svg = subprocess.run([tool, "svg", page], check=True, capture_output=True).stdout
    root = ET.fromstring(svg)  # raises on anything that is not well-formed XML
    if root.tag != NS + "svg":
        problems.append("root element is %s" % root.tag)
    if len(root.get("viewBox", "").split()) != 4:
        problems.append("no viewBox")

    def count(cls, tags):
        return sum(1 for e in root.iter() if cls in classes(e) and e.tag in [NS + t for t in tags])

    for cls, tags, key in [("wire", ["line"], "wires"), ("arc", ["path", "circle"], "arcs"),
                           ("note", ["text"], "texts"), ("instance", ["g"], "instances")]:
        if count(cls, tags) != len(doc[key]):
            problems.append("%d %s elements for %d %s" % (count(cls, tags), cls, len(doc[key]), key))

    # Wires in the page's order, each with its ends and y negated (the page's y points up).
    lines = [e for e in root.iter(NS + "line") if "wire" in classes(e)]
    for line, wire in zip(lines, doc["wires"]):
        got = [int(line.get(a)) for a in ("x1", "y1", "x2", "y2")]
        want = [wire["x1"], -wire["y1"], wire["x2"], -wire["y2"]]
        if got != want:
            problems.append("wire drawn at %s, not %s" % (got, want))

    # Texts with their own words; instances labelled "INSTANCE COMPONENT", the page border's
    # instance (and only it) highlighted.
    notes = [e for e in root.iter(NS + "text") if "note" in classes(e)]
    for element, text in zip(notes, doc["texts"]):
        if element.text != text["text"]:
            problems.append("text %r drawn as %r" % (text["text"], element.text))
    groups = [e for e in root.iter(NS + "g") if "instance" in classes(e)]
    for group, instance in zip(groups, doc["instances"]):
        label = group.find(NS + "text")
        want = instance["name"] + " " + instance["component"]
        if label is None or label.text != want:
            problems.append("instance labelled %r, not %r" % (label is not None and label.text, want))
        if ("page-border" in classes(group)) != instance["pageBorder"]:
            problems.append("page border marking wrong for %s" % instance["name"])
    return problems


def main():
    tool, pages = sys.argv[1], sys.argv[2:]
    failed = False
    for page in pages:
        for problem in check(tool, page):
            print("%s: %s" % (page, problem))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
