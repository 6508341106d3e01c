#!/usr/bin/env bash
# fuzz.sh - builds the libFuzzer targets and runs them.
#
#   fuzz.sh build                        configure and build them (clang, ASan + UBSan)
#   fuzz.sh run TARGET [SECONDS] [ARG..] fuzz one target (load or pass) into its corpus;
#                                        extra arguments go to libFuzzer (-fork=8, say)
#   fuzz.sh replay                       run every target over the seeds, the committed
#                                        regression inputs and the working corpora
#   fuzz.sh smoke [SECONDS]              build, each target for SECONDS (60), then replay
#   fuzz.sh campaign TARGET SECONDS JOBS a long run on JOBS cores (-fork) from a copy of the
#                                        target, so that rebuilding does not disturb it; ends
#                                        with the campaign's execution count and speed
#
# Working corpora and findings stay in the build folder ($ZPB_FUZZ_BUILD, build-fuzz):
# fuzz/corpus/TARGET and fuzz/findings/TARGET. Exits non-zero on any finding: a crash, a
# sanitizer report, a leak, an input slower than 10 s, or more than 2 GB of memory.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BUILD="${ZPB_FUZZ_BUILD:-$ZPB_ROOT/build-fuzz}"
TARGETS=(load pass)
DICT="$ZPB_ROOT/fuzz/zpb.dict"
REGRESSIONS="$ZPB_ROOT/fuzz/regressions"
COMMON=(-dict="$DICT" -timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1)

build() {
  bash "$ZPB_ROOT/scripts/deps.sh" "${ZPB_PACKAGES[@]}" clang libclang-rt-14-dev
  CC=clang CXX=clang++ cmake -S "$ZPB_ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZPB_SANITIZE=ON -DZPB_BUILD_FUZZ=ON -DZPB_BUILD_TESTS=OFF -DZPB_BUILD_TOOL=OFF >/dev/null
  local targets=(zpb_fuzz_load zpb_fuzz_seeds)
  [ -d "$BUILD/fuzz/CMakeFiles/zpb_fuzz_pass.dir" ] && targets+=(zpb_fuzz_pass)
  cmake --build "$BUILD" -j "$ZPB_JOBS" --target "${targets[@]}" >/dev/null
}

binary() { echo "$BUILD/fuzz/zpb_fuzz_$1"; }

# The targets that were built: the whole-pass one needs the translator in the library.
built() {
  local t
  for t in "${TARGETS[@]}"; do [ -x "$(binary "$t")" ] && echo "$t"; done
  return 0
}

run() {
  local target="$1" seconds="${2:-60}"
  shift $(( $# < 2 ? $# : 2 ))
  local corpus="$BUILD/fuzz/corpus/$target" findings="$BUILD/fuzz/findings/$target"
  [ -x "$(binary "$target")" ] || { echo "fuzz.sh: no target $target; run 'fuzz.sh build'" >&2; exit 2; }
  local inputs=("$BUILD/fuzz/seeds")
  [ -d "$REGRESSIONS" ] && inputs+=("$REGRESSIONS")
  mkdir -p "$corpus" "$findings"
  echo "== fuzzing $target for ${seconds}s"
  (cd "$findings" && "$(binary "$target")" "${COMMON[@]}" -max_total_time="$seconds" \
     -artifact_prefix="$findings/" "$@" "$corpus" "${inputs[@]}")
}

campaign() {
  local target="$1" seconds="$2" jobs="$3"
  local dir="$BUILD/fuzz/campaign/$target"
  local inputs=("$BUILD/fuzz/seeds")
  [ -d "$REGRESSIONS" ] && inputs+=("$REGRESSIONS")
  mkdir -p "$dir" "$BUILD/fuzz/corpus/$target"
  cp "$(binary "$target")" "$dir/"
  local log="$dir/campaign.log"
  # The engine stops itself after SECONDS; timeout is the backstop.
  if ! (cd "$dir" && timeout --kill-after=30 $((seconds + 300)) "./zpb_fuzz_$target" \
        "${COMMON[@]}" -max_total_time="$seconds" -fork="$jobs" -artifact_prefix="$dir/" \
        "$BUILD/fuzz/corpus/$target" "${inputs[@]}") >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz.sh: $target: the campaign ended with a finding or an error; see $log" >&2
    return 1
  fi
  grep -E '^#[0-9]+:' "$log" | tail -n 1
}

replay() {
  local t status=0
  for t in $(built); do
    local dirs=("$BUILD/fuzz/seeds")
    [ -d "$REGRESSIONS" ] && dirs+=("$REGRESSIONS")
    [ -d "$BUILD/fuzz/corpus/$t" ] && dirs+=("$BUILD/fuzz/corpus/$t")
    echo "== replaying ${dirs[*]} through $t"
    local log="$BUILD/fuzz/replay-$t.log"
    if "$(binary "$t")" -runs=0 -timeout=10 -rss_limit_mb=2048 "${dirs[@]}" >"$log" 2>&1; then
      grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true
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
    for t in $(built); do
      log="$BUILD/fuzz/smoke-$t.log"
      echo "== fuzzing $t for ${2:-60}s"
      if ! run "$t" "${2:-60}" >"$log" 2>&1; then
        tail -n 80 "$log"
        echo "fuzz.sh: $t: finding, see $log and $BUILD/fuzz/findings/$t" >&2
        exit 1
      fi
      grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec)' "$log" || true
    done
    replay
    echo "fuzz.sh: no finding"
    ;;
  *) sed -n '2,17p' "${BASH_SOURCE[0]}" >&2; exit 2 ;;
esac
