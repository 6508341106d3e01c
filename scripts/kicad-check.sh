#!/usr/bin/env bash
# kicad-check.sh - exports every sample page and the hostile-text page (tests/kicad/hostile.txt)
# with `zpb kicad`, checks that exporting again gives the same files, and opens each export in
# KiCad's schematic editor (scripts/kicad-open.sh): no warning or error dialog may come up.
# Exports and screenshots stay in $ZPB_BUILD/kicad-check/ as the test's output.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$ZPB_ROOT/scripts/deps.sh" "${ZPB_PACKAGES[@]}"
cmake -S "$ZPB_ROOT" -B "$ZPB_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ZPB_BUILD" -j "$ZPB_JOBS" --target zpb zpbmkpage >/dev/null
out="$ZPB_BUILD/kicad-check"
rm -rf "$out"
mkdir -p "$out/pages" "$out/again"
cp "$ZPB_ROOT"/examples/*.zpb "$out/pages/"
"$ZPB_BUILD/tests/support/zpbmkpage" "$ZPB_ROOT/tests/kicad/hostile.txt" "$out/pages/hostile.zpb"
"$ZPB_BUILD/zpb" kicad "$out/pages" -o "$out/sch"
"$ZPB_BUILD/zpb" kicad "$out/pages" -o "$out/again" >/dev/null
diff -r "$out/sch" "$out/again"
bash "$ZPB_ROOT/scripts/kicad-open.sh" "$out/shots" "$out"/sch/*.kicad_sch

# The check itself must be able to fail: a file KiCad refuses (an item KiCad 6 does not know)
# has to be reported.
mkdir -p "$out/refused"
sed 's/^  (lib_symbols/  (no_such_item)\n  (lib_symbols/' "$out/sch/divider.kicad_sch" > "$out/refused/refused.kicad_sch"
if bash "$ZPB_ROOT/scripts/kicad-open.sh" "$out/refused/shots" "$out/refused/refused.kicad_sch" \
    2>/dev/null; then
  echo "kicad-check: a file KiCad refuses passed the check" >&2
  exit 1
fi
echo "kicad-check: a file KiCad refuses is caught"
