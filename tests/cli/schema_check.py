#!/usr/bin/env python3
# schema_check.py - every JSON output of the tool validates against its published schema.
#
# Checks each schema in docs/schema as a valid JSON Schema, then runs `zpb json`, `zpb records`
# and `zpb check --format json` over the samples and over pages made here for each report
# finding (broken pages, second-set records, repeated names, bytes after the trailer ...), in both
# byte orders, and validates every document and every line. The golden JSON is validated too.
#
# usage: schema_check.py ZPB ZPBMKPAGE SCHEMA_DIR EXAMPLES_DIR GOLDEN_DIR WORK_DIR
import glob
import json
import os
import subprocess
import sys

import jsonschema

tool, mkpage, schema_dir, examples, golden, work = sys.argv[1:7]

schemas = {}
for name in ("page", "records", "check"):
    with open(os.path.join(schema_dir, name + ".schema.json")) as f:
        schemas[name] = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schemas[name])
store = {s["$id"]: s for s in schemas.values()}


def validator(name):
    resolver = jsonschema.RefResolver.from_schema(schemas[name], store=store)
    return jsonschema.Draft202012Validator(schemas[name], resolver=resolver,
                                           format_checker=jsonschema.FormatChecker())


validators = {name: validator(name) for name in schemas}
problems = []
checked = {"page": 0, "records": 0, "check": 0}


def validate(name, doc, what):
    errors = sorted(validators[name].iter_errors(doc), key=lambda e: list(e.path))
    for e in errors[:3]:
        problems.append("%s: %s at %s" % (what, e.message, "/".join(map(str, e.path))))
    checked[name] += 1


def run(args, expect):
    done = subprocess.run([tool] + args, capture_output=True)
    if done.returncode not in expect:
        problems.append("zpb %s: status %d: %s" % (" ".join(args), done.returncode,
                                                   done.stderr.decode(errors="replace")))
    return done.stdout.decode("utf-8")


# Pages made for the report's findings: (name, description, does it load).
PAGES = [
    ("clean", 'comp 0 0 "FRAME"\nprop "COMMENT_BODY" "TRUE" at=0,0\n'
              'comp 300 500 "RES" pins=(0,50)(0,-50)\nprop "PATH" "I1" at=300,500\n'
              'prop "PINTYPE" "IN" owner=256 at=300,500,0,50\n'
              'wire 300 550 300 650\nprop "SIG_NAME" "VIN" owner=1 at=300,550,300,650\n', True),
    ("findings", 'comp 300 500 "RES" pins=(0,50)\nprop "PATH" "I1" at=300,500\n'
                 'comp 900 900 "RES"\nprop "PATH" "I1" at=900,900\ncomp 5 5 "LONE" pins=(1,1)\n'
                 'prop "X" "1" at=7,7\nprop "Y" "2" owner=4 at=300,500\n'
                 'prop "SIG_NAME" "N" owner=1 at=1,2,3,4\narc 1 1 0 0 90\n'
                 'note 1 1 "ab\\0cd"\ndot 300 550 "N1"\nwire 1 1 2 2 second\n'
                 'comp 7 7 "S" second pins=(1,2)\nprop "P" "\\xe9" second\n'
                 'note 2 2 "\\x01\\x7f\\xff" second\ndot 3 3 "D" second t=1,2,3\n'
                 'wire 9 9 9 19\nwire 9 9 9 19\nprop "SIG_NAME" "W" owner=1 at=9,9,9,19\n'
                 'tail 00 01 02\n', True),
    ("absolute", 'comp 300 500 "RES" pins=(300,550)(300,450)\nprop "PATH" "I1" at=300,500\n'
                 'wire 300 550 300 650\nwire 300 450 300 350\n', True),
    ("empty", '', True),
    ("broken", 'wire 0 0 1 1\ncomp 1 1 "X" pins=(1,1)\nnote 1 1 "cut"\ntrailer none\n', False),
    ("notapage", 'header-bytes 02 02\n', False),
]

os.makedirs(work, exist_ok=True)
pages = [(p, True) for p in sorted(glob.glob(os.path.join(examples, "*.zpb")))]
for name, text, loads in PAGES:
    desc = os.path.join(work, name + ".txt")
    with open(desc, "w", encoding="latin-1") as f:
        f.write(text)
    for order in ("little", "big"):
        out = os.path.join(work, "%s-%s.zpb" % (name, order))
        subprocess.run([mkpage, desc, out, "--order", order], check=True)
        pages.append((out, loads))

for page, loads in pages:
    status = [0] if loads else [1]
    if loads:
        validate("page", json.loads(run(["json", page], status)), "json " + page)
        validate("page", json.loads(run(["json", "--compact", page], status)), "json " + page)
    if "notapage" not in page:
        lines = run(["records", page], status).splitlines()
        if not lines:
            problems.append("records %s: no output" % page)
        for n, line in enumerate(lines):
            validate("records", json.loads(line), "records %s line %d" % (page, n + 1))
for flags in ([], ["--translate"]):
    everything = [p for p, _ in pages]
    validate("check", json.loads(run(["check", "--format", "json"] + flags + everything, [1])),
             "check " + " ".join(flags))
    validate("check", json.loads(run(["check", "--format", "json"] + flags + [examples], [0])),
             "check examples")
with open(os.path.join(golden, "divider.json")) as f:
    validate("page", json.load(f), "golden divider.json")

# The schemas are strict enough to catch a stray key.
doc = json.loads(run(["json", pages[0][0]], [0]))
doc["stray"] = 1
if validators["page"].is_valid(doc):
    problems.append("page schema accepts an unknown key")

for p in problems:
    print(p)
print("checked %(page)d page documents, %(records)d records lines, %(check)d check reports" % checked)
sys.exit(1 if problems else 0)
