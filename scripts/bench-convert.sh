#!/usr/bin/env bash
# bench-convert.sh - the folder conversion goals, measured in one run on this machine:
#   1. `zpb convert --to json -j 8` of PAGES pages of 1,000 components at least 6x faster than -j 1;
#   2. -j 1 per page within 1.2x of one `zpb json` run per page minus process start;
#   3. peak memory of converting MANY distinct pages within 1.5x of converting FEW.
# Times are medians of REPS runs, each ratio taken against a run of the same script.
#
# Settings (environment):
#   ZPB_BENCH_BUILD           build folder (default: build-bench), a Release build
#   ZPB_BENCH_CONVERT_PAGES   pages for the speed-up (2000)
#   ZPB_BENCH_CONVERT_JOBS    threads of the parallel run (8)
#   ZPB_BENCH_CONVERT_SINGLE  pages of the per-page comparison with `zpb json` (200)
#   ZPB_BENCH_MEMORY_PAGES    "FEW MANY" distinct pages for the memory goal ("100 10000")
#   ZPB_BENCH_MEMORY_SIZE     components per page of the memory runs (100)
#   ZPB_BENCH_REPETITIONS     runs per figure, the median is taken (3)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BUILD="${ZPB_BENCH_BUILD:-$ZPB_ROOT/build-bench}"
PAGES="${ZPB_BENCH_CONVERT_PAGES:-2000}"
JOBS="${ZPB_BENCH_CONVERT_JOBS:-8}"
SINGLE="${ZPB_BENCH_CONVERT_SINGLE:-200}"
read -r FEW MANY <<<"${ZPB_BENCH_MEMORY_PAGES:-100 10000}"
MEMSIZE="${ZPB_BENCH_MEMORY_SIZE:-100}"
REPS="${ZPB_BENCH_REPETITIONS:-3}"

bash "$ZPB_ROOT/scripts/deps.sh" "${ZPB_PACKAGES[@]}" libbenchmark-dev time
cmake -S "$ZPB_ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZPB_BUILD_BENCH=ON \
  -DZPB_SANITIZE=OFF >/dev/null
cmake --build "$BUILD" -j "$ZPB_JOBS" --target zpb zpb_benchstage >/dev/null
TOOL="$BUILD/zpb"
STAGE="$BUILD/bench/zpb_benchstage"
WORK="$BUILD/bench-convert"
mkdir -p "$WORK"

echo "== making pages in $WORK (kept for later runs)" >&2
"$STAGE" folder "$WORK/speed-$PAGES" "$PAGES" 1000
"$STAGE" folder "$WORK/memory-$MANY" "$MANY" "$MEMSIZE"
# The first N pages of folder $1 linked into folder $2.
firstof() {
  local files
  mkdir -p "$2"
  mapfile -t files < <(find "$1" -name '*.zpb' | sort)
  for p in "${files[@]:0:$3}"; do ln -f "$p" "$2/"; done
}
firstof "$WORK/memory-$MANY" "$WORK/memory-$FEW" "$FEW"

# Seconds of one run of the command, median of REPS.
seconds() {
  local runs=()
  for _ in $(seq "$REPS"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    runs+=("$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')")
  done
  printf '%s\n' "${runs[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

convert() { rm -rf "$WORK/out"; "$TOOL" convert "$1" -o "$WORK/out" --to json -j "$2"; }
singles() {  # zpb json on the first SINGLE pages, one process each
  for p in "$WORK/first-$SINGLE"/*.zpb; do "$TOOL" json "$p" -o "$WORK/single.json"; done
}
starts() { for _ in $(seq "$SINGLE"); do "$TOOL" --version; done; }
firstof "$WORK/speed-$PAGES" "$WORK/first-$SINGLE" "$SINGLE"

echo "== speed: $PAGES pages of 1,000 components, --to json ($(nproc) cores here, shared)" >&2
t1=$(seconds convert "$WORK/speed-$PAGES" 1)
tj=$(seconds convert "$WORK/speed-$PAGES" "$JOBS")
echo "== per page: -j 1 over $SINGLE pages against $SINGLE runs of zpb json" >&2
c1=$(seconds convert "$WORK/first-$SINGLE" 1)
js=$(seconds singles)
st=$(seconds starts)

peak() { rm -rf "$WORK/out"; /usr/bin/time -f '%M' "$TOOL" convert "$1" -o "$WORK/out" --to json -j "$JOBS" 2>&1 >/dev/null | tail -n 1; }
echo "== memory: $FEW and $MANY distinct pages of $MEMSIZE components, -j $JOBS" >&2
mfew=$(peak "$WORK/memory-$FEW")
mmany=$(peak "$WORK/memory-$MANY")
rm -rf "$WORK/out" "$WORK/single.json"

echo
echo "Folder conversion (medians of $REPS runs; goal in brackets)"
awk -v t1="$t1" -v tj="$tj" -v j="$JOBS" -v n="$PAGES" 'BEGIN {
  printf "  -j 1: %.2f s, -j %d: %.2f s, speed-up %.2fx [>= 6]%s\n", t1, j, tj, t1 / tj, (t1 / tj < 6) ? "  MISSED" : "" }'
awk -v c1="$c1" -v js="$js" -v st="$st" -v n="$SINGLE" 'BEGIN {
  per = c1 / n; one = (js - st) / n
  printf "  per page: convert -j 1 %.2f ms, zpb json %.2f ms minus start %.2f ms = %.2f ms, ratio %.2f [<= 1.2]%s\n",
    per * 1000, js / n * 1000, st / n * 1000, one * 1000, per / one, (per / one > 1.2) ? "  MISSED" : "" }'
awk -v a="$mfew" -v b="$mmany" -v f="$FEW" -v m="$MANY" 'BEGIN {
  printf "  peak memory: %d pages %.1f MiB, %d pages %.1f MiB, ratio %.2f [<= 1.5]%s\n",
    f, a / 1024, m, b / 1024, b / a, (b / a > 1.5) ? "  MISSED" : "" }'
