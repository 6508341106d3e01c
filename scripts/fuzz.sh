#!/usr/bin/env bash
# fuzz.sh - builds the libFuzzer targets and runs them.
#
#   fuzz.sh build                        configure and build them (clang, ASan + UBSan)
#   fuzz.sh run TARGET [SECONDS] [ARG..] fuzz one target (load, pass, large or json) into its corpus;
#                                        extra arguments go to libFuzzer (-fork=8, say)
#   fuzz.sh replay                       run every target over the seeds, the committed
#                                        regression inputs and the working corpora
#   fuzz.sh smoke [SECONDS]              build, each target for SECONDS (60), then replay
#   fuzz.sh campaign TARGET SECONDS JOBS a long run on JOBS cores (-fork) from a copy of the
#                                        target, so that rebuilding does not disturb it; ends
#                                        with the campaign's execution count and speed
#
# Targets: load (the page loading alone), pass (load, translation and dump), large (the whole
# pass over pages of up to several MB made from short recipes, fuzz/pagerecipe.h; a page whose
# time per byte is far above the norm is a finding), json (the page JSON made from the page view
# against the one made from the translation, byte for byte). All four are required: a build that
# lacks one fails.
#
# Working corpora and findings stay in the build folder ($ZPB_FUZZ_BUILD, build-fuzz):
# fuzz/corpus/TARGET and fuzz/findings/TARGET. Exits non-zero on any finding: a crash, a
# sanitizer report, a leak, an input slower than 10 s (large: 120 s), or more than 2 GB of
# memory (large: 4 GB). Inputs that once failed are kept in fuzz/regressions (pages/ for load and
# pass, recipes/ for large), which must exist: every run and replay starts from them.

set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BUILD="${ZPB_FUZZ_BUILD:-$ZPB_ROOT/build-fuzz}"
TARGETS=(load pass large json)
DICT="$ZPB_ROOT/fuzz/zpb.dict"
REGRESSIONS="$ZPB_ROOT/fuzz/regressions"

# The engine's options, the seed folder and the regression folder of a target. Page inputs may
# be eight read-ahead blocks long; a recipe is a few dozen bytes.
options() {
  case "$1" in
    large) echo -timeout=120 -rss_limit_mb=4096 -max_len=96 -print_final_stats=1 ;;
    *) echo -dict="$DICT" -timeout=10 -rss_limit_mb=2048 -max_len=131072 -print_final_stats=1 ;;
  esac
}
seeds() { [ "$1" = large ] && echo "$BUILD/fuzz/seeds-large" || echo "$BUILD/fuzz/seeds"; }
regressions() { [ "$1" = large ] && echo "$REGRESSIONS/recipes" || echo "$REGRESSIONS/pages"; }

# The folders every run and replay of a target starts from; fails when one is missing or empty.
inputs() {
  local d
  for d in "$(seeds "$1")" "$(regressions "$1")"; do
    if [ -z "$(find "$d" -maxdepth 1 -type f 2>/dev/null | head -n 1)" ]; then
      echo "fuzz.sh: $1: no inputs in $d" >&2
      return 1
    fi
    echo "$d"
  done
}

build() {
  bash "$ZPB_ROOT/scripts/deps.sh" "${ZPB_PACKAGES[@]}" clang libclang-rt-14-dev
  CC=clang CXX=clang++ cmake -S "$ZPB_ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZPB_SANITIZE=ON -DZPB_BUILD_FUZZ=ON -DZPB_BUILD_TESTS=OFF -DZPB_BUILD_TOOL=ON \
    -DZPB_BUILD_PYTHON=OFF >/dev/null
  cmake --build "$BUILD" -j "$ZPB_JOBS" --target zpb_fuzz_load zpb_fuzz_pass zpb_fuzz_large \
    zpb_fuzz_json zpb_fuzz_seeds >/dev/null
}

binary() { echo "$BUILD/fuzz/zpb_fuzz_$1"; }

# Every target; fails when one was not built.
built() {
  local t
  for t in "${TARGETS[@]}"; do
    [ -x "$(binary "$t")" ] || { echo "fuzz.sh: no target $t; run 'fuzz.sh build'" >&2; return 1; }
    echo "$t"
  done
}

run() {
  local target="$1" seconds="${2:-60}"
  shift $(( $# < 2 ? $# : 2 ))
  local corpus="$BUILD/fuzz/corpus/$target" findings="$BUILD/fuzz/findings/$target"
  [ -x "$(binary "$target")" ] || { echo "fuzz.sh: no target $target; run 'fuzz.sh build'" >&2; exit 2; }
  local inputs
  inputs=($(inputs "$target"))
  mkdir -p "$corpus" "$findings"
  echo "== fuzzing $target for ${seconds}s"
  (cd "$findings" && "$(binary "$target")" $(options "$target") -max_total_time="$seconds" \
     -artifact_prefix="$findings/" "$@" "$corpus" "${inputs[@]}")
}

campaign() {
  local target="$1" seconds="$2" jobs="$3"
  local dir="$BUILD/fuzz/campaign/$target"
  local inputs
  inputs=($(inputs "$target"))
  mkdir -p "$dir" "$BUILD/fuzz/corpus/$target"
  cp "$(binary "$target")" "$dir/"
  local log="$dir/campaign.log"
  # The engine stops itself after SECONDS; timeout is the backstop.
  if ! (cd "$dir" && timeout --kill-after=30 $((seconds + 300)) "./zpb_fuzz_$target" \
        $(options "$target") -max_total_time="$seconds" -fork="$jobs" -artifact_prefix="$dir/" \
        "$BUILD/fuzz/corpus/$target" "${inputs[@]}") >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz.sh: $target: the campaign ended with a finding or an error; see $log" >&2
    return 1
  fi
  grep -E '^#[0-9]+:' "$log" | tail -n 1
  grep -E '^zpb large:' "$log" | tail -n 1 || true
}

# Every target over its seeds, its regression inputs and its corpus. Fails on a finding, and
# when a target read fewer inputs than the folders hold (or none).
replay() {
  local t status=0 targets
  targets=$(built) || return 1
  for t in $targets; do
    local dirs
    dirs=($(inputs "$t")) || return 1
    [ -d "$BUILD/fuzz/corpus/$t" ] && dirs+=("$BUILD/fuzz/corpus/$t")
    local files
    files=$(find "${dirs[@]}" -type f | wc -l)
    echo "== replaying $files inputs of ${dirs[*]} through $t"
    local log="$BUILD/fuzz/replay-$t.log"
    if "$(binary "$t")" -runs=0 $(options "$t") "${dirs[@]}" >"$log" 2>&1; then
      local read
      read=$(sed -nE 's/.*INFO: seed corpus: files: ([0-9]+).*/\1/p' "$log" | tail -n 1)
      grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true
      grep -E '^zpb large:' "$log" | tail -n 1 || true
      if [ -z "$read" ] || [ "$read" -eq 0 ] || [ "$read" -lt "$files" ]; then
        echo "fuzz.sh: $t read ${read:-no} inputs of $files" >&2
        status=1
      fi
    else
      tail -n 60 "$log"
      status=1
    fi
  done
  return $status
}

case "${1:-}" in
  build) build ;;
  run) shift; run "$@" ;;
  replay) replay ;;
  campaign) shift; campaign "$@" ;;
  smoke)
    build
    targets=$(built)
    for t in $targets; do
      log="$BUILD/fuzz/smoke-$t.log"
      echo "== fuzzing $t for ${2:-60}s"
      if ! run "$t" "${2:-60}" >"$log" 2>&1; then
        tail -n 80 "$log"
        echo "fuzz.sh: $t: finding, see $log and $BUILD/fuzz/findings/$t" >&2
        exit 1
      fi
      grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec|zpb large:)' "$log" || true
    done
    replay
    echo "fuzz.sh: no finding"
    ;;
  *) sed -n '2,25p' "${BASH_SOURCE[0]}" >&2; exit 2 ;;
esac
