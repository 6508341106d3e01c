#!/usr/bin/env python3
# report_schema_check.py - OUTDIR/report.json of `zpb convert` validates against its schema.
#
# Converts the samples, a broken page and (a second time, with --update) the same tree, and
# validates both reports against docs/schema/convert.schema.json, which takes each page's check
# entry from check.schema.json.
#
# usage: report_schema_check.py ZPB SCHEMA_DIR EXAMPLES_DIR WORK_DIR
import glob
import json
import os
import shutil
import subprocess
import sys

import jsonschema

tool, schema_dir, examples, work = sys.argv[1:5]
schemas = {}
for name in ("page", "check", "convert"):
    with open(os.path.join(schema_dir, name + ".schema.json")) as f:
        schemas[name] = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schemas[name])
store = {s["$id"]: s for s in schemas.values()}
resolver = jsonschema.RefResolver.from_schema(schemas["convert"], store=store)
validator = jsonschema.Draft202012Validator(schemas["convert"], resolver=resolver)

shutil.rmtree(work, ignore_errors=True)
src = os.path.join(work, "pages")
os.makedirs(os.path.join(src, "sub"))
for page in glob.glob(os.path.join(examples, "*.zpb")):
    shutil.copy(page, os.path.join(src, "sub"))
with open(os.path.join(examples, "divider.zpb"), "rb") as f:
    cut = f.read()[:300]
with open(os.path.join(src, "broken.zpb"), "wb") as f:
    f.write(cut)

problems = []
for extra in ([], ["--update"]):
    out = os.path.join(work, "out")
    run = subprocess.run([tool, "convert", src, "-o", out, "--to", "json,records,svg,dump", "-j", "2"]
                         + extra, capture_output=True)
    if run.returncode != 1:
        problems.append("convert %s: status %d" % (extra, run.returncode))
    with open(os.path.join(out, "report.json")) as f:
        report = json.load(f)
    for error in validator.iter_errors(report):
        problems.append("%s %s: %s" % (extra, list(error.path), error.message))
    results = [page["result"] for page in report["pages"]]
    want = "up-to-date" if extra else "converted"
    if results[0] != "failed" or results[1:] != [want] * (len(results) - 1) or len(results) < 2:
        problems.append("%s: results %s" % (extra, results))

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
