#!/usr/bin/env bash
# test.sh - builds everything and runs every test of the project: the CTest suite (unit tests,
# the tool's end-to-end tests, the viewer in headless chromium), the Python module's pytest
# suite, and the KiCad check (every sample exported and opened in KiCad's schematic editor).
# Installs the Debian packages they need when missing. Extra arguments go to CMake.
#
# ZPB_TESTS=core runs only the CTest suite (what the sanitizer builds run).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ZPB_TESTS="${ZPB_TESTS:-all}"
if [ "$ZPB_TESTS" = all ]; then
  bash "$ZPB_ROOT/scripts/deps.sh" "${ZPB_PACKAGES[@]}" "${ZPB_PYTHON_PACKAGES[@]}" \
    "${ZPB_BROWSER_PACKAGES[@]}" "${ZPB_KICAD_PACKAGES[@]}"
else
  bash "$ZPB_ROOT/scripts/deps.sh" "${ZPB_PACKAGES[@]}"
fi
cmake -S "$ZPB_ROOT" -B "$ZPB_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$ZPB_BUILD" -j "$ZPB_JOBS"
ctest --test-dir "$ZPB_BUILD" -j "$ZPB_JOBS" --output-on-failure --no-tests=error
[ "$ZPB_TESTS" = all ] || exit 0

echo "== Python module (scripts/python-test.sh)"
bash "$ZPB_ROOT/scripts/python-test.sh"
echo "== KiCad (scripts/kicad-check.sh)"
timeout 900 bash "$ZPB_ROOT/scripts/kicad-check.sh"
