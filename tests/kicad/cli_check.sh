#!/usr/bin/env bash
# cli_check.sh ZPB EXAMPLES - zpb nets and zpb kicad as a user runs them: JSON on standard
# output, folders mirrored, a broken page refused with the reader's one line and no file made,
# usage errors, the same files on a second run.
set -uo pipefail
zpb="$1" examples="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$zpb" nets "$examples/amplifier.zpb" --compact > "$work/nets.json" || fail "nets exit status"
/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert [n["name"] for n in d["nets"]][:2]==["VIN","IN_P"], d' \
  "$work/nets.json" || fail "nets JSON"
[ "$(wc -l < "$work/nets.json")" -eq 1 ] || fail "--compact is one line"
schema="$(dirname "$0")/../../docs/schema/nets.schema.json"
for page in "$examples"/*.zpb; do
  "$zpb" nets "$page" > "$work/page.json" || fail "nets $page"
  /usr/bin/python3 - "$schema" "$work/page.json" <<'PY' || fail "nets of $page against the schema"
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
jsonschema.validate(json.load(open(sys.argv[2])), schema, cls=jsonschema.Draft202012Validator)
PY
done

mkdir -p "$work/in/sub/deeper"
cp "$examples/amplifier.zpb" "$work/in/"
cp "$examples/divider.zpb" "$work/in/sub/DIVIDER.ZPB"
cp "$examples/divider-be.zpb" "$work/in/sub/deeper/"
echo "not a page" > "$work/in/sub/readme.txt"
"$zpb" kicad "$work/in" -o "$work/out" > "$work/summary" || fail "kicad DIR exit status"
grep -qx "3 pages exported, 0 failed" "$work/summary" || fail "summary: $(cat "$work/summary")"
for f in amplifier sub/DIVIDER sub/deeper/divider-be; do
  head -c 40 "$work/out/$f.kicad_sch" | grep -q '^(kicad_sch (version 20211123)' || fail "missing $f"
done
[ ! -e "$work/out/sub/readme.kicad_sch" ] || fail "a non-page was exported"
"$zpb" kicad "$work/in" -o "$work/again" > /dev/null
diff -r "$work/out" "$work/again" || fail "a second export differs"

head -c 300 "$examples/divider.zpb" > "$work/broken.zpb"
"$zpb" kicad "$work/broken.zpb" -o "$work/broken.kicad_sch" 2> "$work/err"
[ $? -eq 1 ] || fail "broken page: exit status"
[ "$(cat "$work/err")" = "$work/broken.zpb: premature end of file" ] || fail "broken: $(cat "$work/err")"
[ ! -e "$work/broken.kicad_sch" ] || fail "a broken page made a file"
"$zpb" nets "$work/broken.zpb" > /dev/null 2>&1
[ $? -eq 1 ] || fail "nets of a broken page: exit status"

"$zpb" kicad "$examples/divider.zpb" > /dev/null 2>&1
[ $? -eq 2 ] || fail "kicad without -o is a usage error"
"$zpb" kicad "$examples/divider.zpb" -o "$work/x.kicad_sch" --scale -1 > /dev/null 2>&1
[ $? -eq 2 ] || fail "a negative scale is a usage error"
"$zpb" kicad "$examples/amplifier.zpb" -o "$work/r.kicad_sch" --report > "$work/report" || fail "--report"
grep -q "amplifier.zpb: offset [0-9]*: kicad-not-carried: centred note" "$work/report" || fail "report"
echo "cli_check: ok"
