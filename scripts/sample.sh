#!/usr/bin/env bash
# sample.sh - builds the library and the zpb tool, then translates a bundled sample page.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$ZPB_ROOT/scripts/deps.sh" "${ZPB_PACKAGES[@]}"
cmake -S "$ZPB_ROOT" -B "$ZPB_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ZPB_BUILD" -j "$ZPB_JOBS" --target zpb >/dev/null
"$ZPB_BUILD/zpb" json "$ZPB_ROOT/examples/amplifier.zpb"
