#!/usr/bin/env bash
# linkorder.sh [BUILD] - writes cli/linkorder.txt, the order in which the linker lays out the
# functions of the tool: every function that the tool's everyday commands execute (json, dump,
# trace, records, nets, info, check, svg, on the example pages and on a page of 1,000
# components), first, in the order of their addresses now. The kernel maps a program's code 64
# KiB around each page it faults on, so code a run uses, spread over the whole program, made all
# of it resident; laid out together it takes a fraction. Run it after changes that add or rename
# many functions the commands use (stale names are skipped by the linker; a function not listed
# only loses its place). Needs valgrind; BUILD (default build-rel) is configured as a Release
# build with the benchmarks, for their page generator.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BUILD="${1:-$ZPB_ROOT/build-rel}"
bash "$ZPB_ROOT/scripts/deps.sh" valgrind binutils
cmake -S "$ZPB_ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZPB_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$ZPB_JOBS" --target zpb zpb_benchstage >/dev/null
TOOL="$BUILD/zpb"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
PAGE="$("$BUILD/bench/zpb_benchstage" pages "$BUILD/bench-pages" | awk '$1 == 1000 && $2 == "le" { print $5 }')"

run=0
profile() {  # the run's file is named after its command: run.N.COMMAND
  run=$((run + 1))
  valgrind --tool=callgrind --dump-instr=yes --compress-pos=no --compress-strings=no \
    --callgrind-out-file="$WORK/run.$run.${1#--}" "$TOOL" "$@" >/dev/null 2>&1 || true
}
for page in "$PAGE" "$ZPB_ROOT"/examples/*.zpb; do
  for command in json dump records svg nets; do profile "$command" "$page" -o "$WORK/out"; done
  profile trace "$page"
  profile info "$page"
  profile check --translate --format json "$page"
done
profile --version
profile --help

# Every function of the tool with an executed instruction, by the tool's own addresses (callgrind
# gives them where valgrind loaded the program: main's first instruction gives the shift). They
# are laid out by the commands that use them: those every command uses first, then each set of
# commands' own together (a run then touches few stretches of code), each set in address order.
nm --defined-only -n "$TOOL" | awk '$2 ~ /^[tTwW]$/ { print $1, $3 }' >"$WORK/symbols"
/usr/bin/python3 - "$WORK" "$TOOL" "$ZPB_ROOT/cli/linkorder.txt" <<'PY'
import bisect, glob, sys
work, tool, out = sys.argv[1:]
symbols = sorted((int(a, 16), n) for a, n in (l.split() for l in open(work + "/symbols")))
starts = [a for a, _ in symbols]
main = dict((n, a) for a, n in symbols)["main"]
used = {}  # index into symbols -> the commands that execute it
for path in glob.glob(work + "/run.*"):
    command = path.rsplit(".", 1)[1]
    ours, fn, shift, addresses = False, None, None, []
    for line in open(path, errors="replace"):
        if line.startswith("ob="):
            ours = line.strip().endswith(tool)
        elif line.startswith("fn="):
            fn = line[3:].strip()
        elif ours and line.startswith("0x"):
            address = int(line.split()[0], 16)
            if shift is None and fn == "main":
                shift = address - main
            addresses.append(address)
    if shift is None:
        sys.exit("linkorder.sh: a run never reached main: " + path)
    for address in addresses:
        i = bisect.bisect_right(starts, address - shift) - 1
        if i >= 0:
            used.setdefault(i, set()).add(command)
order = sorted(used, key=lambda i: (-len(used[i]), sorted(used[i]), i))
with open(out, "w") as f:
    f.write("".join(symbols[i][1] + "\n" for i in order))
print(f"{len(used)} functions in {out}")
PY
