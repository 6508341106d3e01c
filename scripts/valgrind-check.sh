#!/usr/bin/env bash
# valgrind-check.sh - memcheck over zones and over the whole pass on every test page.
#
#   valgrind-check.sh [FOLDER...]
#
# Builds $ZPB_VALGRIND_BUILD (build-valgrind: zones described to valgrind as memory pools,
# the fuzz targets as plain replay programs), then under memcheck:
#   1. zoneprobe: a clean run over zones must free everything; a leaked zone, a write past
#      an allocation and a read of storage never handed out must each be reported;
#   2. both page fuzz targets (load, pass) over the seed pages, the sample pages, every prefix
#      of each of them (both byte orders), the committed regression pages (fuzz/regressions/
#      pages, larger than the read-ahead block) and the FOLDERs given (a fuzzing corpus, say):
#      no error, no byte definitely, indirectly or possibly lost, and every input replayed;
#   3. the parser's unit tests: the records a host changed are destroyed one by one, the others
#      dropped with their blocks, and nothing is lost either way.
# Prints the leak summary of each run; exits non-zero on the first failure, and when a target
# is missing or replayed fewer inputs than there are.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BUILD="${ZPB_VALGRIND_BUILD:-$ZPB_ROOT/build-valgrind}"
MEMCHECK=(valgrind --leak-check=full --show-leak-kinds=all
          --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=1)

bash "$ZPB_ROOT/scripts/deps.sh" "${ZPB_PACKAGES[@]}" valgrind
cmake -S "$ZPB_ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZPB_VALGRIND=ON \
  -DZPB_BUILD_FUZZ=ON -DZPB_FUZZ_STANDALONE=ON >/dev/null
cmake --build "$BUILD" -j "$ZPB_JOBS" --target zoneprobe zpb_fuzz_load zpb_fuzz_pass \
  zpb_fuzz_seedgen zpb_fuzz_seeds schematic_test >/dev/null

logs="$BUILD/valgrind-logs"
rm -rf "$logs"
mkdir -p "$logs"

# Runs memcheck, keeps its report in $logs/NAME.log and prints the summary lines.
memcheck() {
  local name="$1"
  shift
  local status=0
  "${MEMCHECK[@]}" --log-file="$logs/$name.log" "$@" >"$logs/$name.out" 2>&1 || status=$?
  echo "-- $name: $(tail -n 1 "$logs/$name.out" 2>/dev/null)"
  grep -E 'in use at exit|definitely lost:|indirectly lost:|possibly lost:|still reachable:|ERROR SUMMARY' \
    "$logs/$name.log" | sed 's/^==[0-9]*== */   /'
  return $status
}

# Fails unless the run's report contains the pattern.
expect_reported() {
  local name="$1" pattern="$2"
  shift 2
  memcheck "$name" "$@" || true
  grep -qE "$pattern" "$logs/$name.log" ||
    { echo "valgrind-check: $name: memcheck did not report '$pattern'" >&2; exit 1; }
}

echo "== zones under memcheck"
probe="$BUILD/tests/reliability/zoneprobe"
memcheck zoneprobe-clean "$probe" clean
grep -q "All heap blocks were freed" "$logs/zoneprobe-clean.log" ||
  { echo "valgrind-check: zoneprobe clean left memory behind" >&2; exit 1; }
expect_reported zoneprobe-leak 'definitely lost: [1-9]' "$probe" leak
expect_reported zoneprobe-overrun 'Invalid write of size 1' "$probe" overrun
expect_reported zoneprobe-uninit 'Invalid read of size 1' "$probe" uninit

echo "== fuzz targets over every test page under memcheck"
pages="$BUILD/valgrind-pages"
rm -rf "$pages"
shopt -s nullglob
"$BUILD/fuzz/zpb_fuzz_seedgen" --prefixes "$pages" "$ZPB_ROOT"/fuzz/seeds/*.txt \
  "$ZPB_ROOT"/examples/*.zpb
regressions="$ZPB_ROOT/fuzz/regressions/pages"
inputs=("$pages" "$regressions" "$@")
count=$(find "${inputs[@]}" -maxdepth 1 -type f | wc -l)
regressionCount=$(find "$regressions" -maxdepth 1 -type f 2>/dev/null | wc -l)
echo "   $count inputs, $regressionCount of them regression pages"
[ "$regressionCount" -gt 0 ] || { echo "valgrind-check: no regression pages in $regressions" >&2; exit 1; }
[ "$count" -gt 1000 ] || { echo "valgrind-check: only $count inputs" >&2; exit 1; }
for t in load pass; do
  [ -x "$BUILD/fuzz/zpb_fuzz_$t" ] || { echo "valgrind-check: no target zpb_fuzz_$t" >&2; exit 1; }
  memcheck "fuzz-$t" "$BUILD/fuzz/zpb_fuzz_$t" "${inputs[@]}"
  grep -qx "$count inputs replayed" "$logs/fuzz-$t.out" ||
    { echo "valgrind-check: fuzz-$t did not replay all $count inputs" >&2; exit 1; }
done

echo "== the parser's unit tests under memcheck"
memcheck schematic-test "$BUILD/tests/schematic/schematic_test" --gtest_brief=1
echo "valgrind-check: clean"
