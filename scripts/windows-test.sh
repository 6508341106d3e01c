#!/usr/bin/env bash
# windows-test.sh - builds zpb.dll and the unit tests for 64-bit Windows, runs them under Wine.
#
# Cross-compiles with MinGW-w64 (cmake/mingw-w64.cmake, GoogleTest built from Debian's sources)
# into $ZPB_WIN_BUILD (default build-win), checks the DLL's export and import tables, then runs
# every test binary of bin/ (zpb.dll beside them) one at a time under Wine, in a fresh prefix
# whose c:\temp exists, and checks that the text dump landed at c:\temp\Schematic_txt.txt in it.
# Arguments go to the CMake configure step. Every step is time-bounded. Exits 0 when all passed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BUILD="${ZPB_WIN_BUILD:-$ZPB_ROOT/build-win}"
TEST_TIMEOUT="${ZPB_WIN_TEST_TIMEOUT:-300}"  # seconds for one test binary
BUILD_TIMEOUT=600                            # the whole configure and build
BOOT_TIMEOUT=180                             # making the Wine prefix

bash "$ZPB_ROOT/scripts/deps.sh" cmake make g++-mingw-w64-x86-64 wine64 wine googletest

echo "== building for Windows in $BUILD"
timeout "$BUILD_TIMEOUT" cmake -S "$ZPB_ROOT" -B "$BUILD" \
  -DCMAKE_TOOLCHAIN_FILE="$ZPB_ROOT/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZPB_GTEST_SOURCES=/usr/src/googletest "$@" >/dev/null
timeout "$BUILD_TIMEOUT" cmake --build "$BUILD" -j "$ZPB_JOBS"

echo "== export and import tables of zpb.dll"
ctest --test-dir "$BUILD" -L host --output-on-failure --timeout 120 --no-tests=error

# A fresh prefix of our own: nothing of an earlier run or of the user's ~/.wine takes part.
export WINEPREFIX="$BUILD/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
export ZPB_TEST_TMP="$BUILD/tmp"
rm -rf "$WINEPREFIX" "$ZPB_TEST_TMP"
mkdir -p "$WINEPREFIX" "$ZPB_TEST_TMP"
trap 'timeout 60 wineserver -k >/dev/null 2>&1 || true' EXIT
echo "== making the Wine prefix $WINEPREFIX"
timeout "$BOOT_TIMEOUT" wine wineboot --init >/dev/null 2>&1
timeout "$BOOT_TIMEOUT" wineserver -w
dump="$WINEPREFIX/drive_c/temp/Schematic_txt.txt"
mkdir -p "$(dirname "$dump")"

# What an exit status of a test binary under Wine means (Windows codes reduced to 8 bits).
explain() {
  case "$1" in
    1) echo "tests failed" ;;
    5) echo "crashed (access violation)" ;;
    53) echo "could not start: a DLL it needs is missing (zpb.dll beside it?)" ;;
    124) echo "timed out after ${TEST_TIMEOUT}s" ;;
    *) echo "ended with exit status $1" ;;
  esac
}

failed=()
dumpChecked=0
tests=("$BUILD"/bin/*_test.exe)
[ -e "${tests[0]}" ] || { echo "no test binaries in $BUILD/bin" >&2; exit 1; }
for exe in "${tests[@]}"; do
  name="$(basename "$exe" .exe)"
  echo "== $name (Wine)"
  status=0
  report="$BUILD/bin/$name.xml"
  rm -f "$report"
  (cd "$BUILD/bin" && timeout "$TEST_TIMEOUT" wine "./$name.exe" --gtest_brief=1 \
    "--gtest_output=xml:$name.xml") || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$name: $(explain "$status")" >&2
    failed+=("$name")
  elif ! grep -q '<testsuites [^>]*failures="0"[^>]*errors="0"' "$report" 2>/dev/null; then
    # A process that Wine's debugger took over after a crash can end with status 0: only the
    # report that the test binary writes as it ends says that every test ran and passed.
    echo "$name: ended without a report of every test passing (a crash?)" >&2
    failed+=("$name")
  fi
  [ "$name" != module_test ] || dumpChecked=1
  if [ "$name" = module_test ] && [ "$status" -eq 0 ]; then
    # module_test leaves its dump of a one-wire page at c:\temp\Schematic_txt.txt.
    if ! grep -q "^Wire X1 :-1 $" "$dump" 2>/dev/null; then
      echo "module_test: no text dump at $dump" >&2
      failed+=("fixed dump path")
    fi
  fi
done
[ "$dumpChecked" -eq 1 ] || failed+=("module_test (missing)")

if [ ${#failed[@]} -gt 0 ]; then
  echo "== Windows tests FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "== all ${#tests[@]} Windows test binaries passed under Wine"
