#!/usr/bin/env bash
# kicad-open.sh - opens each schematic given in KiCad's schematic editor on a virtual display and
# fails when one does not open cleanly: a window titled with the file's name and "Schematic
# Editor" must appear, and no other window (a warning or error dialog) may be open. Keeps a
# screenshot of each in SHOTDIR.
#
#   bash scripts/kicad-open.sh SHOTDIR FILE.kicad_sch...
#
# Each file gets a fresh home folder whose KiCad settings hold empty symbol and footprint library
# tables, so nothing of the user's set-up takes part; the first-start settings dialog is answered
# with Return. ZPB_KICAD_WAIT: seconds to wait for a file to load (default 60).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
[ $# -ge 2 ] || { echo "usage: kicad-open.sh SHOTDIR FILE.kicad_sch..." >&2; exit 2; }
bash "$here/deps.sh" kicad xvfb xauth xdotool imagemagick
shots="$1"; shift
mkdir -p "$shots"
failed=0
for file in "$@"; do
  home="$(mktemp -d)"
  mkdir -p "$home/.config/kicad/6.0"
  echo '(sym_lib_table)' > "$home/.config/kicad/6.0/sym-lib-table"
  echo '(fp_lib_table)' > "$home/.config/kicad/6.0/fp-lib-table"
  stem="$(basename "$file" .kicad_sch)"
  if HOME="$home" timeout "$((${ZPB_KICAD_WAIT:-60} + 120))" xvfb-run -a -s "-screen 0 1280x1024x24" \
      bash "$here/kicad-open-one.sh" "$(realpath "$file")" "$stem" "$shots/$stem.png"; then
    echo "kicad: $file opens cleanly ($shots/$stem.png)"
  else
    echo "kicad: $file did not open cleanly" >&2
    failed=1
  fi
  rm -rf "$home"
done
exit $failed
