#!/usr/bin/env bash
# bench.sh - builds the benchmarks, runs every stage side by side with the floor and prints the
# ratios to the floor, the cost per record and the peak memory of every stage.
#
# Settings (environment):
#   ZPB_BENCH_BUILD        build folder (default: build-bench), configured as a Release build
#   ZPB_BENCH_REPETITIONS  repetitions of every benchmark; the tables use their median (5)
#   ZPB_BENCH_MIN_TIME     least seconds of one repetition (0.2)
#   ZPB_BENCH_SIZES        component counts to measure (default: 1000,10000,100000)
#   ZPB_BENCH_OUT          folder for the dump and JSON outputs (default: BUILD/bench-out)
#   ZPB_BENCH_CRAFTED      0 leaves out the pages crafted against the tables' old hashes
# The pages are made once, in BUILD/bench-pages. The raw results stay in BUILD/bench-results.json
# and BUILD/bench-console.txt.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BUILD="${ZPB_BENCH_BUILD:-$ZPB_ROOT/build-bench}"
REPETITIONS="${ZPB_BENCH_REPETITIONS:-5}"
MIN_TIME="${ZPB_BENCH_MIN_TIME:-0.2}"
SIZES="${ZPB_BENCH_SIZES:-1000,10000,100000}"
OUT="${ZPB_BENCH_OUT:-$BUILD/bench-out}"
export ZPB_BENCH_SIZES="$SIZES" ZPB_BENCH_OUT="$OUT"

# The goals: stage time over the floor's, at most. The dump's goal is over the sum of the floor
# and the dump floor (writing the dump's bytes alone): its own column "dump/ff".
PICTURE_GOAL=3       # zpb svg and zpb html over zpb json on the same page
declare -A GOAL=([load]=4 [readpass]=6 [translate]=12 [zpb_json]=30 [zpb_records]=20)
DUMP_GOAL=2
LINEAR_GOAL=1.3      # time per record at the largest size over that at the smallest
LOAD_MEMORY_GOAL=3   # peak memory of a load over the file's size
TRANSLATE_MEMORY_GOAL=6
JSON_MEMORY_GOAL=6
TRACE_MEMORY_GOAL=8  # the whole trace process over the file's size
CRAFTED_GOAL=2       # a crafted page's time over its benign twin's

bash "$ZPB_ROOT/scripts/deps.sh" "${ZPB_PACKAGES[@]}" libbenchmark-dev jq time

echo "== building $BUILD (Release)" >&2
cmake -S "$ZPB_ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZPB_BUILD_BENCH=ON \
  -DZPB_SANITIZE=OFF >/dev/null
cmake --build "$BUILD" -j "$ZPB_JOBS" --target zpb_bench zpb_benchstage >/dev/null
BENCH="$BUILD/bench/zpb_bench"
STAGE="$BUILD/bench/zpb_benchstage"
TOOL="$BUILD/zpb"
mkdir -p "$OUT"

# COMPONENTS ORDER BYTES RECORDS PATH, one line per page; makes the pages where missing.
PAGES="$("$STAGE" pages "$BUILD/bench-pages")"
wanted() { [[ ",$SIZES," == *",$1,"* ]]; }

echo "== running the suite: $REPETITIONS repetitions, interleaved (see $BUILD/bench-console.txt)" >&2
"$BENCH" --benchmark_repetitions="$REPETITIONS" --benchmark_min_time="$MIN_TIME" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_out="$BUILD/bench-results.json" --benchmark_out_format=json \
  >"$BUILD/bench-console.txt" 2>&1

# STAGE SIZE ORDER MEDIAN_NS RECORDS, or STAGE SIZE ORDER skipped MESSAGE.
RESULTS="$(jq -r '.benchmarks[]
  | (.run_name // .name) as $n | ($n | split("/")) as $p
  | if .error_occurred then "\($p[0]) \($p[1]) \($p[2]) skipped \(.error_message)"
    elif .aggregate_name == "median" then "\($p[0]) \($p[1]) \($p[2]) \(.real_time) \(.records)"
    else empty end' "$BUILD/bench-results.json" | sort -u)"

# jsonfloor stands beside zpb_json: its contract floor, the same document from one load of the page
# with nothing of our layers in between (bench/jsonfloor.h).
STAGES="load readpass dump translate zpb_dump zpb_json jsonfloor zpb_records zpb_svg zpb_html zpb_convert"
# The load's contract alone, a plain minimal loader of the same records and interned texts that
# does not go through reader/ (bench/loadfloor.h), is printed beside the load.
SHOWN_STAGES="${STAGES/#load /load loadfloor }"
# The micro-benchmarks of the contracts alone: interning every text (one call each, and in
# batches through the table's batched entry), the translator's tables (by texts, and packed as it
# keeps them), its data model calls replayed on a fresh model and on the model's contract floor
# (bench/modelfloor.h), the read pass's records over a page loaded beforehand, and the read
# pass's contract floor (the same load, every record handed out as a plain struct in the
# parser's order, the kept ones freed whole);
# writing the bytes of the tool's json (jsonbytes) and records outputs alone, and starting the
# tool at all; jsoncontract: the translation and the bytes of zpb json's output together;
# the dump's formatting alone, and the records listing's page view and formatting alone;
# recordswalk: zpb records' own work in this process (the walk of the load, the listing to a new
# file); recordscontract: the same bytes by plain code on the same load, its contract alone;
# dumpcontract: the read pass handing each dump block, made beforehand, to the stream.
PARTS="intern internbatch tables keytables modelcalls modelfloor recordpass readfloor jsonbytes recordsfloor spawn jsoncontract dumpformat recordsview recordsformat recordswalk recordscontract dumpcontract"

echo
echo "Time of each stage over the floor (median of $REPETITIONS, same run, same file)."
echo "The floor reads the file in 64 KiB blocks and touches every 16-bit word once."
echo "Goals: load ${GOAL[load]}x, readpass ${GOAL[readpass]}x, translate ${GOAL[translate]}x,"
echo "zpb_json ${GOAL[zpb_json]}x, zpb_records ${GOAL[zpb_records]}x; dump/ff: the dump over floor + dumpfloor,"
echo "goal ${DUMP_GOAL}x; '!' marks a missed goal. dumpfloor writes as many bytes as the dump does"
echo "(its output alone); intern, tables, keytables, modelcalls, modelfloor, recordpass and readfloor are"
echo "the contracts alone (see docs/BENCHMARKS.md); loadfloor is the load's whole contract in a plain"
echo "minimal loader."
printf '%-8s %-5s %10s' components order "floor ms"
for s in $SHOWN_STAGES dumpfloor dump/ff $PARTS; do printf ' %10s' "$s"; done
echo
echo "$RESULTS" | awk -v stages="$SHOWN_STAGES dumpfloor dump/ff $PARTS" -v dumpgoal="$DUMP_GOAL" -v goals="load=${GOAL[load]} readpass=${GOAL[readpass]} translate=${GOAL[translate]} zpb_json=${GOAL[zpb_json]} zpb_records=${GOAL[zpb_records]}" '
  BEGIN {
    n = split(stages, st, " ")
    m = split(goals, g, " ")
    for (i = 1; i <= m; i++) { split(g[i], kv, "="); goal[kv[1]] = kv[2] }
  }
  $1 ~ /^(keys|table)_/ { next }
  $4 == "skipped" { skip[$1, $2, $3] = 1; key[$2 " " $3] = 1; next }
  { t[$1, $2, $3] = $4; key[$2 " " $3] = 1 }
  END {
    for (k in key) keys[++nk] = k
    # sizes ascending, "le" before "be"
    for (i = 1; i <= nk; i++) for (j = i + 1; j <= nk; j++) {
      split(keys[i], a, " "); split(keys[j], b, " ")
      if (a[1] + 0 > b[1] + 0 || (a[1] == b[1] && a[2] < b[2])) { x = keys[i]; keys[i] = keys[j]; keys[j] = x }
    }
    for (i = 1; i <= nk; i++) {
      split(keys[i], a, " "); size = a[1]; order = a[2]
      floor = t["floor", size, order]
      printf "%-8s %-5s %10.3f", size, order, floor / 1e6
      for (s = 1; s <= n; s++) {
        name = st[s]
        if (name == "dump/ff") {
          ff = floor + t["dumpfloor", size, order]
          if (!(("dump", size, order) in t) || !(("dumpfloor", size, order) in t)) { printf " %10s", "-"; continue }
          r = t["dump", size, order] / ff
          printf " %9.2fx%s", r, (r > dumpgoal ? "!" : " ")
          continue
        }
        if ((name, size, order) in skip) { printf " %10s", "skipped"; continue }
        if (!((name, size, order) in t) || floor == 0) { printf " %10s", "-"; continue }
        r = t[name, size, order] / floor
        mark = (name in goal && r > goal[name]) ? "!" : " "
        printf " %9.1fx%s", r, mark
      }
      printf "\n"
    }
  }'

echo
echo "The pictures over zpb json on the same page (same run, medians): zpb svg and zpb html"
echo "lay the page out from its view and write it; goal at most ${PICTURE_GOAL}x ('!' marks a miss)."
printf '%-8s %-5s %12s %10s %10s\n' components order "json ms" svg/json html/json
echo "$RESULTS" | awk -v goal="$PICTURE_GOAL" '
  $4 == "skipped" { next }
  $1 == "zpb_json" || $1 == "zpb_svg" || $1 == "zpb_html" { t[$1, $2, $3] = $4; key[$2 " " $3] = 1 }
  END {
    for (k in key) {
      split(k, a, " "); j = t["zpb_json", a[1], a[2]]
      if (j == "") continue
      printf "%-8s %-5s %12.1f", a[1], a[2], j / 1e6
      for (i = 1; i <= 2; i++) {
        s = i == 1 ? "zpb_svg" : "zpb_html"
        if (t[s, a[1], a[2]] == "") { printf " %10s", "-"; continue }
        r = t[s, a[1], a[2]] / j
        printf " %9.2fx%s", r, (r > goal ? "!" : " ")
      }
      printf "\n"
    }
  }' | sort -n

echo
echo "The data model's calls with the texts' lengths, as the translator makes them on LDSchModel"
echo "(modelcalls_len) beside the interface's (modelcalls), each over the floor, and over the model's"
echo "contract floor given the same calls (modelfloor_len, modelfloor); same run, medians."
printf '%-8s %-5s %12s %14s %12s %14s %10s %10s\n' components order modelcalls modelcalls_len \
  modelfloor modelfloor_len "mc/mf" "len/mflen"
echo "$RESULTS" | awk '
  $4 == "skipped" { next }
  $1 == "floor" || $1 ~ /^model(calls|floor)(_len)?$/ { t[$1, $2, $3] = $4; key[$2 " " $3] = 1 }
  END {
    for (k in key) {
      split(k, a, " "); f = t["floor", a[1], a[2]]
      mc = t["modelcalls", a[1], a[2]]; ml = t["modelcalls_len", a[1], a[2]]
      mf = t["modelfloor", a[1], a[2]]; fl = t["modelfloor_len", a[1], a[2]]
      if (f == "" || mc == "" || ml == "" || mf == "" || fl == "") continue
      printf "%-8s %-5s %11.1fx %13.1fx %11.1fx %13.1fx %9.2fx %9.2fx\n", a[1], a[2], mc / f, ml / f,
        mf / f, fl / f, mc / mf, ml / fl
    }
  }' | sort -n

echo
echo "Pages crafted against the tables' old hashes (identity, unseeded std::hash) over their"
echo "benign twins of the same size, same run, medians; goal at most ${CRAFTED_GOAL}x ('!' marks a miss)."
printf '%-16s %-10s %12s %12s %8s\n' stage kind "benign ms" "crafted ms" ratio
echo "$RESULTS" | awk -v goal="$CRAFTED_GOAL" '
  $1 !~ /^keys_/ || $4 == "skipped" { next }
  { t[$1, $2, $3] = $4; if (!(($1, $2) in seen)) { seen[$1, $2] = 1; order[++n] = $1 " " $2 } }
  END {
    for (i = 1; i <= n; i++) {
      split(order[i], a, " ")
      b = t[a[1], a[2], "benign"]; c = t[a[1], a[2], "crafted"]
      if (b == "" || c == "") continue
      printf "%-16s %-10s %12.1f %12.1f %7.2fx%s\n", substr(a[1], 6), a[2], b / 1e6, c / 1e6, c / b,
        (c / b > goal ? "!" : " ")
    }
  }'

echo
echo "LBHashTableStr (open addressing, keyed hash) against the node-based std::unordered_map it"
echo "replaced: 2N translator keys inserted, looked up twice, 2N absent keys looked up; medians."
printf '%-10s %14s %14s %8s\n' keys "lbhash ms" "stdmap ms" ratio
echo "$RESULTS" | awk '
  $1 == "table_lbhash" { a[$2] = $4 } $1 == "table_stdmap" { b[$2] = $4 }
  END { for (n in a) if (n in b) printf "%-10s %14.2f %14.2f %7.2fx\n", 2 * n, a[n] / 1e6, b[n] / 1e6, a[n] / b[n] }' |
  sort -n

echo
echo "Cost per record in ns (median time over the records of the page) and its growth:"
echo "the largest size over the smallest, goal at most $LINEAR_GOAL ('!' marks a miss)."
SIZE_LIST="$(echo "$SIZES" | tr ',' ' ')"
printf '%-10s %-5s' stage order
for n in $SIZE_LIST; do printf ' %12s' "$n"; done
printf ' %8s\n' growth
echo "$RESULTS" | awk -v stages="floor $SHOWN_STAGES $PARTS" -v sizes="$SIZE_LIST" -v goal="$LINEAR_GOAL" '
  BEGIN { n = split(stages, st, " "); ns = split(sizes, sz, " ") }
  $4 == "skipped" { next }
  { t[$1, $2, $3] = $4 / $5 }
  END {
    for (s = 1; s <= n; s++) for (o = 1; o <= 2; o++) {
      order = o == 1 ? "le" : "be"
      if (!((st[s], sz[1], order) in t)) continue
      printf "%-10s %-5s", st[s], order
      for (i = 1; i <= ns; i++) {
        if ((st[s], sz[i], order) in t) printf " %12.1f", t[st[s], sz[i], order]
        else printf " %12s", "-"
      }
      first = t[st[s], sz[1], order]; last = t[st[s], sz[ns], order]
      if (first > 0 && last > 0) printf " %7.2fx%s\n", last / first, (last / first > goal ? "!" : " ")
      else printf " %8s\n", "-"
    }
  }'

echo
echo "Peak memory of each stage over the file's size. Library stages: the growth of the"
echo "process's peak resident set over the stage (zpb_benchstage); the tool: the whole"
echo "process's peak (/usr/bin/time). Goals: load ${LOAD_MEMORY_GOAL}x, translate ${TRANSLATE_MEMORY_GOAL}x,"
echo "zpb_json ${JSON_MEMORY_GOAL}x, zpb_trace ${TRACE_MEMORY_GOAL}x."
MEMORY_STAGES="load readpass dump translate trace jsonfloor"
printf '%-8s %-5s %9s' components order "file MiB"
for s in $MEMORY_STAGES zpb_dump zpb_json zpb_records zpb_trace; do printf ' %16s' "$s"; done
echo
while read -r components order bytes records path; do
  wanted "$components" || continue
  printf '%-8s %-5s %9.1f' "$components" "$order" "$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')"
  for s in $MEMORY_STAGES; do
    # STAGE BYTES BEFORE_KIB PEAK_KIB
    if line="$("$STAGE" "$s" "$path" "$OUT/memory.out" 2>/dev/null)"; then
      awk -v s="$s" -v lg="$LOAD_MEMORY_GOAL" -v tg="$TRANSLATE_MEMORY_GOAL" '{
        kib = $4 - $3; r = kib * 1024 / $2
        miss = (s == "load" && r > lg) || (s == "translate" && r > tg)
        printf " %7.1f MiB %4.1fx%s", kib / 1024, r, miss ? "!" : " "
      }' <<<"$line"
    else
      printf ' %16s' "failed"
    fi
    rm -f "$OUT/memory.out"
  done
  for command in dump json records; do
    if [ -x "$TOOL" ] && ! "$TOOL" --help 2>/dev/null | grep -qE "^  $command( |\$)"; then
      printf ' %16s' "no subcommand"
    elif [ -x "$TOOL" ]; then
      kib="$(/usr/bin/time -f '%M' "$TOOL" "$command" "$path" -o "$OUT/memory.out" 2>&1 >/dev/null |
        tail -n 1)"
      rm -f "$OUT/memory.out"
      awk -v kib="$kib" -v b="$bytes" -v c="$command" -v g="$JSON_MEMORY_GOAL" 'BEGIN {
        r = kib * 1024 / b
        printf " %7.1f MiB %4.1fx%s", kib / 1024, r, (c == "json" && r > g) ? "!" : " " }'
    else
      printf ' %16s' "no tool"
    fi
  done
  # The trace writes to standard output only.
  if [ -x "$TOOL" ]; then
    kib="$(/usr/bin/time -f '%M' "$TOOL" trace "$path" 2>&1 >/dev/null | tail -n 1)"
    awk -v kib="$kib" -v b="$bytes" -v g="$TRACE_MEMORY_GOAL" 'BEGIN {
      r = kib * 1024 / b
      printf " %7.1f MiB %4.1fx%s", kib / 1024, r, (r > g) ? "!" : " " }'
  else
    printf ' %16s' "no tool"
  fi
  echo
done <<<"$PAGES"

# The translation's memory beside its contract floors: the read pass's floor (readfloor, its
# peak) and the data model's floor (modelfloor, what it holds after the translation's calls),
# each in a fresh process (zpb_benchstage); their sum is the least a translation can hold.
echo
echo "The translation's peak memory beside its contract floors, over the file's size:"
echo "readfloor's peak + modelfloor's holding (zpb_benchstage), and translate over that sum."
printf '%-8s %-5s %16s %16s %16s %16s %10s\n' components order readfloor modelfloor floors translate "tr/floors"
while read -r components order bytes records path; do
  wanted "$components" || continue
  declare -A held=()
  for s in readfloor modelfloor translate; do
    held[$s]="$("$STAGE" "$s" "$path" 2>/dev/null | awk '{ print $4 - $3 }')" || held[$s]=""
  done
  awk -v b="$bytes" -v c="$components" -v o="$order" -v rf="${held[readfloor]}" \
    -v mf="${held[modelfloor]}" -v tr="${held[translate]}" 'BEGIN {
    if (rf == "" || mf == "" || tr == "") { printf "%-8s %-5s %16s\n", c, o, "failed"; exit }
    printf "%-8s %-5s", c, o
    n = split(rf " " mf " " rf + mf " " tr, k, " ")
    for (i = 1; i <= n; i++) printf " %7.1f MiB %4.1fx ", k[i] / 1024, k[i] * 1024 / b
    printf " %9.2fx\n", tr / (rf + mf)
  }'
  unset held
done <<<"$PAGES"

# The tool process's fixed costs beside its contract floor (bench/procfloor.cpp): a minimal C++
# program linked as the tool is, printing a line as long as "zpb --version" does (spawnfloor), or
# reading the page and writing as many bytes as "zpb json" to a file replaced whole (procfloor).
PROCFLOOR="$BUILD/bench/zpb_procfloor"
echo
echo "The tool's fixed costs beside the process floor (zpb_procfloor, a minimal C++ program linked as"
echo "the tool is): zpb --version beside the floor printing as long a line, zpb json beside the floor"
echo "reading the page and writing as many bytes to a file replaced whole. Times: medians of the"
echo "suite; peaks: /usr/bin/time, the whole process."
printf '%-8s %-5s %9s %9s %7s %9s %9s %7s %10s %10s %7s %10s %10s %7s\n' components order \
  "spawn ms" "floor ms" ratio "json ms" "floor ms" ratio "start KiB" "floor KiB" ratio \
  "json KiB" "floor KiB" ratio
while read -r components order bytes records path; do
  wanted "$components" || continue
  [ -x "$TOOL" ] && [ -x "$PROCFLOOR" ] || { printf '%-8s %-5s %9s\n' "$components" "$order" "no tool"; continue; }
  peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }
  startkib="$(peak "$TOOL" --version)"
  floorstart="$(peak "$PROCFLOOR" - 10 -)"
  jsonkib="$(peak "$TOOL" json "$path" -o "$OUT/memory.out")"
  jsonbytes="$(stat -c %s "$OUT/memory.out")"
  rm -f "$OUT/memory.out"
  floorjson="$(peak "$PROCFLOOR" "$path" "$jsonbytes" "$OUT/memory.out")"
  rm -f "$OUT/memory.out"
  echo "$RESULTS" | awk -v c="$components" -v o="$order" -v sk="$startkib" -v fs="$floorstart" \
    -v jk="$jsonkib" -v fj="$floorjson" '
    $2 == c && $3 == o && $4 != "skipped" { t[$1] = $4 / 1e6 }
    function ratio(a, b) { return (a > 0 && b > 0) ? sprintf("%6.2fx", a / b) : sprintf("%7s", "-") }
    END {
      printf "%-8s %-5s %9.3f %9.3f %s %9.2f %9.2f %s %10d %10d %s %10d %10d %s\n", c, o,
        t["spawn"], t["spawnfloor"], ratio(t["spawn"], t["spawnfloor"]),
        t["zpb_json"], t["procfloor"], ratio(t["zpb_json"], t["procfloor"]),
        sk, fs, ratio(sk, fs), jk, fj, ratio(jk, fj)
    }'
done <<<"$PAGES"

# zpb json as a process beside its contract floor as a process (bench/contractproc.cpp):
# jsonfloor's document made once in a fresh process linked as the tool is, its heap taken as the
# tool's; jsonfloor (the same work in the suite's warm process) beside it shows what a fresh
# process costs the floor itself.
CONTRACTPROC="$BUILD/bench/zpb_contractproc"
echo
echo "zpb json as a process beside its contract floor as a process (zpb_contractproc: jsonfloor's"
echo "document made once in a fresh process linked as the tool is). Times: medians of the suite;"
echo "peaks and page faults: /usr/bin/time, the whole process."
printf '%-8s %-5s %9s %9s %7s %9s %7s %10s %10s %7s %8s %8s\n' components order \
  "json ms" "floor ms" ratio "jsonfloor" "fl/jf" "json KiB" "floor KiB" ratio "json pf" "floor pf"
while read -r components order bytes records path; do
  wanted "$components" || continue
  [ -x "$TOOL" ] && [ -x "$CONTRACTPROC" ] || { printf '%-8s %-5s %9s\n' "$components" "$order" "no tool"; continue; }
  # KIB FAULTS of one run, the output file removed before and after.
  usage() { rm -f "$OUT/memory.out"; /usr/bin/time -f '%M %R' "$@" 2>&1 >/dev/null | tail -n 1; rm -f "$OUT/memory.out"; }
  read -r jsonkib jsonpf <<<"$(usage "$TOOL" json "$path" -o "$OUT/memory.out")"
  read -r floorkib floorpf <<<"$(usage "$CONTRACTPROC" json "$path" "$OUT/memory.out")"
  echo "$RESULTS" | awk -v c="$components" -v o="$order" -v jk="$jsonkib" -v fk="$floorkib" \
    -v jp="$jsonpf" -v fp="$floorpf" '
    $2 == c && $3 == o && $4 != "skipped" { t[$1] = $4 / 1e6 }
    function ratio(a, b) { return (a > 0 && b > 0) ? sprintf("%6.2fx", a / b) : sprintf("%7s", "-") }
    END {
      printf "%-8s %-5s %9.2f %9.2f %s %9.2f %s %10d %10d %s %8d %8d\n", c, o,
        t["zpb_json"], t["contractproc"], ratio(t["zpb_json"], t["contractproc"]),
        t["jsonfloor"], ratio(t["contractproc"], t["jsonfloor"]), jk, fk, ratio(jk, fk), jp, fp
    }'
done <<<"$PAGES"

# zpb records as a process beside its contract floor as a process: recordscontract's listing
# made once in a fresh process linked as the tool is ("zpb_contractproc records").
echo
echo "zpb records as a process beside its contract floor as a process (zpb_contractproc records:"
echo "recordscontract's listing made once in a fresh process linked as the tool is). Times: medians"
echo "of the suite; peaks and page faults: /usr/bin/time, the whole process."
printf '%-8s %-5s %9s %9s %7s %9s %7s %10s %10s %7s %8s %8s\n' components order \
  "rec ms" "floor ms" ratio "contract" "fl/rc" "rec KiB" "floor KiB" ratio "rec pf" "floor pf"
while read -r components order bytes records path; do
  wanted "$components" || continue
  [ -x "$TOOL" ] && [ -x "$CONTRACTPROC" ] || { printf '%-8s %-5s %9s\n' "$components" "$order" "no tool"; continue; }
  usage() { rm -f "$OUT/memory.out"; /usr/bin/time -f '%M %R' "$@" 2>&1 >/dev/null | tail -n 1; rm -f "$OUT/memory.out"; }
  read -r reckib recpf <<<"$(usage "$TOOL" records "$path" -o "$OUT/memory.out")"
  read -r floorkib floorpf <<<"$(usage "$CONTRACTPROC" records "$path" "$OUT/memory.out")"
  echo "$RESULTS" | awk -v c="$components" -v o="$order" -v rk="$reckib" -v fk="$floorkib" \
    -v rp="$recpf" -v fp="$floorpf" '
    $2 == c && $3 == o && $4 != "skipped" { t[$1] = $4 / 1e6 }
    function ratio(a, b) { return (a > 0 && b > 0) ? sprintf("%6.2fx", a / b) : sprintf("%7s", "-") }
    END {
      printf "%-8s %-5s %9.2f %9.2f %s %9.2f %s %10d %10d %s %8d %8d\n", c, o,
        t["zpb_records"], t["recordsproc"], ratio(t["zpb_records"], t["recordsproc"]),
        t["recordscontract"], ratio(t["recordsproc"], t["recordscontract"]), rk, fk, ratio(rk, fk), rp, fp
    }'
done <<<"$PAGES"

skipped="$(echo "$RESULTS" | awk '$4 == "skipped" { $2 = $3 = ""; print }' | sort -u)"
if [ -n "$skipped" ]; then
  echo
  echo "Skipped:"
  echo "$skipped" | sed 's/^/  /'
fi

# The folder conversion goals (scripts/bench-convert.sh); ZPB_BENCH_CONVERT=0 leaves them out.
if [ "${ZPB_BENCH_CONVERT:-1}" != 0 ]; then
  echo
  ZPB_BENCH_BUILD="$BUILD" bash "$ZPB_ROOT/scripts/bench-convert.sh"
fi
