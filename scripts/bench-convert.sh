#!/usr/bin/env bash
# bench-convert.sh - the folder conversion goals, measured in one run on this machine:
#   1. `zpb convert --to json -j 8` of PAGES pages of 1,000 components at least 6x faster than -j 1;
#   2. -j 1 per page within 1.2x of one `zpb json` run per page minus process start;
#   3. peak memory of converting MANY distinct pages within 1.5x of converting FEW.
# Beside the speed-up, its contract floor: what the machine gives N workers that share nothing,
# the same documents made by jsonfloor (zpb_benchstage folderfloor) in N processes, each over a
# share of the pages, against one process over all of them; and `zpb convert -j 1` run the same
# way (our own code per page, nothing shared between the processes).
# Times are medians of REPS runs, each ratio taken against a run of the same script. The output
# folder is emptied and the file system synced before each timed run, outside its time.
#
# Settings (environment):
#   ZPB_BENCH_BUILD           build folder (default: build-bench), a Release build
#   ZPB_BENCH_CONVERT_PAGES   pages for the speed-up (2000)
#   ZPB_BENCH_CONVERT_JOBS    threads of the parallel run (8)
#   ZPB_BENCH_CONVERT_SINGLE  pages of the per-page comparison with `zpb json` (200)
#   ZPB_BENCH_MEMORY_PAGES    "FEW MANY" distinct pages for the memory goal ("100 10000")
#   ZPB_BENCH_MEMORY_SIZE     components per page of the memory runs (100)
#   ZPB_BENCH_REPETITIONS     runs per figure, the median is taken (3)
#   ZPB_BENCH_CONVERT_TOOL    the zpb tool to measure (default: the build folder's)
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
TOOL="${ZPB_BENCH_CONVERT_TOOL:-$BUILD/zpb}"  # another build's tool, for a before and after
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

# Seconds of one run of the command, median of REPS; what an earlier run wrote is gone and on
# disk before the clock starts.
seconds() {
  local runs=()
  for _ in $(seq "$REPS"); do
    local start end
    rm -rf "$WORK/out"
    sync
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    runs+=("$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')")
  done
  printf '%s\n' "${runs[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

convert() { "$TOOL" convert "$1" -o "$WORK/out" --to json -j "$2"; }
# The floor: N processes at once, process k over the pages k, k + N, ... of the folder.
floorrun() {
  local k
  for k in $(seq 0 $(($2 - 1))); do "$STAGE" folderfloor "$1" "$WORK/out" "$k" "$2" & done
  wait
}
# zpb convert -j 1 in N processes at once, one per share of the pages (split-N/K), each into an
# output folder of its own: nothing shared but the machine. (Into one folder, such processes take
# far longer than one run's threads, which take the same time into one folder as into a folder a
# page: the folder is not what the threads share.)
convertprocs() {
  local k
  for k in $(seq 0 $(($2 - 1))); do "$TOOL" convert "$1/$k" -o "$WORK/out/$k" --to json -j 1 & done
  wait
}
singles() {  # zpb json on the first SINGLE pages, one process each
  for p in "$WORK/first-$SINGLE"/*.zpb; do "$TOOL" json "$p" -o "$WORK/single.json"; done
}
starts() { for _ in $(seq "$SINGLE"); do "$TOOL" --version; done; }
firstof "$WORK/speed-$PAGES" "$WORK/first-$SINGLE" "$SINGLE"

echo "== speed: $PAGES pages of 1,000 components, --to json ($(nproc) cores here, shared)" >&2
t1=$(seconds convert "$WORK/speed-$PAGES" 1)
tj=$(seconds convert "$WORK/speed-$PAGES" "$JOBS")
echo "== the speed-up's floor: $JOBS processes sharing nothing" >&2
SPLIT="$WORK/split-$PAGES-$JOBS"
if [ ! -d "$SPLIT" ]; then
  mapfile -t all < <(find "$WORK/speed-$PAGES" -name '*.zpb' | sort)
  for i in "${!all[@]}"; do
    mkdir -p "$SPLIT/$((i % JOBS))"
    ln -f "${all[$i]}" "$SPLIT/$((i % JOBS))/"
  done
fi
rm -rf "$WORK/out"
"$STAGE" folderfloor "$WORK/first-$SINGLE" "$WORK/out/floor" 0 1 >/dev/null
"$TOOL" convert "$WORK/first-$SINGLE" -o "$WORK/out/tool" --to json -j 1 >/dev/null
rm -f "$WORK/out/tool/report.json"
diff -rq "$WORK/out/floor" "$WORK/out/tool" >/dev/null ||
  { echo "bench-convert: the floor's documents differ from zpb convert's" >&2; exit 1; }
f1=$(seconds floorrun "$WORK/speed-$PAGES" 1)
fj=$(seconds floorrun "$WORK/speed-$PAGES" "$JOBS")
pj=$(seconds convertprocs "$SPLIT" "$JOBS")
echo "== per page: -j 1 over $SINGLE pages against $SINGLE runs of zpb json" >&2
c1=$(seconds convert "$WORK/first-$SINGLE" 1)
js=$(seconds singles)
st=$(seconds starts)

# Peak resident KiB of a conversion at -j JOBS, median of REPS runs (a single run's figure varies
# by a fifth on a shared machine).
peak() {
  local runs=()
  for _ in $(seq "$REPS"); do
    rm -rf "$WORK/out"
    runs+=("$(/usr/bin/time -f '%M' "$TOOL" convert "$1" -o "$WORK/out" --to json -j "$JOBS" 2>&1 >/dev/null | tail -n 1)")
  done
  printf '%s\n' "${runs[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}
echo "== memory: $FEW and $MANY distinct pages of $MEMSIZE components, -j $JOBS" >&2
mfew=$(peak "$WORK/memory-$FEW")
mmany=$(peak "$WORK/memory-$MANY")
rm -rf "$WORK/out" "$WORK/single.json"

echo
echo "Folder conversion (medians of $REPS runs; goal in brackets)"
awk -v t1="$t1" -v tj="$tj" -v j="$JOBS" -v n="$PAGES" 'BEGIN {
  printf "  -j 1: %.2f s, -j %d: %.2f s, speed-up %.2fx [>= 6]%s\n", t1, j, tj, t1 / tj, (t1 / tj < 6) ? "  MISSED" : "" }'
awk -v t1="$t1" -v tj="$tj" -v f1="$f1" -v fj="$fj" -v pj="$pj" -v j="$JOBS" 'BEGIN {
  printf "  floor, %d processes sharing nothing: jsonfloor 1 process %.2f s, %d processes %.2f s, speed-up %.2fx\n", j, f1, j, fj, f1 / fj
  printf "    zpb convert -j 1 in %d processes (our code, nothing shared): %.2f s, speed-up %.2fx over -j 1\n", j, pj, t1 / pj
  printf "    convert -j %d speed-up over the floor'"'"'s: %.2f (1: all the machine gives)\n", j, (t1 / tj) / (f1 / fj) }'
awk -v c1="$c1" -v js="$js" -v st="$st" -v n="$SINGLE" 'BEGIN {
  per = c1 / n; one = (js - st) / n
  printf "  per page: convert -j 1 %.2f ms, zpb json %.2f ms minus start %.2f ms = %.2f ms, ratio %.2f [<= 1.2]%s\n",
    per * 1000, js / n * 1000, st / n * 1000, one * 1000, per / one, (per / one > 1.2) ? "  MISSED" : "" }'
awk -v a="$mfew" -v b="$mmany" -v f="$FEW" -v m="$MANY" 'BEGIN {
  printf "  peak memory: %d pages %.1f MiB, %d pages %.1f MiB, ratio %.2f [<= 1.5]%s\n",
    f, a / 1024, m, b / 1024, b / a, (b / a > 1.5) ? "  MISSED" : "" }'
