#!/usr/bin/env bash
# safety_test.sh - the tool's outputs, inputs and own failures, as a shell user meets them:
# outputs replaced whole or not at all, the input never overwritten, pages from pipes, closed
# or full standard output, unreadable folders, too little memory, interruptions.
#
#   safety_test.sh ZPB EXAMPLES_DIR
#
# Every case runs; the script fails when any did. A case that cannot be arranged here (no
# unprivileged user, no size-limited folder) says SKIP and why. CTest gives the whole script a
# timeout: a page read from a pipe that is held open must load without waiting for its end.
set -uo pipefail

zpb=$1 examples=$2
failures=0
work=$(mktemp -d "${TMPDIR:-/tmp}/zpb-safety.XXXXXX")
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
skip() { echo "SKIP: $*" >&2; }
# expect WHAT WANT GOT
expect() { [ "$2" == "$3" ] || fail "$1: wanted [$2], got [$3]"; }
# No temporary output file left in the folder.
noTemps() { local left; left=$(find "${1:-.}" -name '.*zpbtmp*' | head -1); [ -z "$left" ] || fail "$2: left $left"; }

cp "$examples/divider.zpb" page.zpb
head -c 300 page.zpb > cut.zpb
"$zpb" dump page.zpb > want.dump
"$zpb" json page.zpb > want.json

# --- Outputs replaced whole or not at all -----------------------------------------------------
for command in dump json svg records nets; do
  # A page that does not load, a missing page and a full disk leave the old target.
  for bad in cut.zpb missing.zpb; do
    printf 'old bytes\n' > out
    "$zpb" $command $bad -o out 2> err; status=$?
    expect "$command $bad status" 1 $status
    expect "$command $bad leaves the target" "old bytes" "$(cat out)"
    noTemps . "$command $bad"
    rm -f fresh; "$zpb" $command $bad -o fresh 2> /dev/null
    [ ! -e fresh ] || fail "$command $bad creates its output"
  done
  # A good run replaces the target, keeps its mode and goes through a symbolic link.
  printf 'old\n' > real; chmod 640 real; ln -sf real link
  "$zpb" $command page.zpb -o link || fail "$command through a link"
  [ -L link ] || fail "$command replaced the link itself"
  expect "$command mode kept" 640 "$(stat -c %a real)"
  [ "$(cat real)" != "old" ] || fail "$command did not write through the link"
  noTemps . "$command good run"
  # Not a regular file: written directly.
  "$zpb" $command page.zpb -o /dev/null || fail "$command -o /dev/null"
  # "-" is standard output; an empty -o is a usage error.
  "$zpb" $command page.zpb -o - > stdout.out || fail "$command -o -"
  [ -s stdout.out ] || fail "$command -o - wrote nothing"
  "$zpb" $command page.zpb -o '' > /dev/null 2>&1; expect "$command -o '' status" 2 $?
done
"$zpb" dump page.zpb -o - | cmp -s - want.dump || fail "dump -o - is not the dump"
# A full disk: /dev/full is a device, written directly, so a size-limited folder is needed for
# the rename path. A loop or tmpfs mount needs privileges; without them, skip.
if mkdir -p full && mount -t tmpfs -o size=64k tmpfs full 2> /dev/null; then
  head -c 60000 /dev/zero > full/filler
  printf 'old bytes\n' > full/out.json
  "$zpb" json "$examples/amplifier.zpb" -o full/out.json 2> err; status=$?
  expect "full disk status" 1 $status
  expect "full disk leaves the target" "old bytes" "$(cat full/out.json)"
  grep -q "No space left on device" err || fail "full disk message: $(cat err)"
  noTemps full "full disk"
  umount full
else
  skip "full disk: cannot mount a small tmpfs here"
fi

# --- Interrupted: SIGINT while the output is being written ------------------------------------
# A FIFO as the page: dump has made its temporary file and waits for the rest of the page. A
# background job of a script ignores SIGINT unless told otherwise (env --default-signal).
if env --default-signal=INT true 2> /dev/null; then
  rm -f slow.fifo; mkfifo slow.fifo
  printf 'old bytes\n' > out.dump
  env --default-signal=INT "$zpb" dump slow.fifo -o out.dump 2> /dev/null &
  pid=$!
  exec 7> slow.fifo  # the tool is now past its open of the page
  head -c 100 page.zpb >&7
  for _ in $(seq 100); do [ -n "$(find . -name '.out.dump.zpbtmp*')" ] && break; sleep 0.1; done
  [ -n "$(find . -name '.out.dump.zpbtmp*')" ] || fail "SIGINT: no temporary file while writing"
  kill -INT $pid
  wait $pid; status=$?
  exec 7>&-
  expect "SIGINT status" 130 $status
  expect "SIGINT leaves the target" "old bytes" "$(cat out.dump)"
  noTemps . "SIGINT"
else
  skip "SIGINT: env cannot reset a signal's handling here"
fi

# --- The input is never overwritten -----------------------------------------------------------
mkdir -p sub; ln -f page.zpb hard.zpb; ln -sf page.zpb soft.zpb
before=$(cksum < page.zpb)
for command in dump json svg records nets kicad; do
  for out in page.zpb ./page.zpb sub/../page.zpb "$work/page.zpb" soft.zpb hard.zpb; do
    "$zpb" $command page.zpb -o $out 2> err; status=$?
    expect "$command -o $out status" 1 $status
    expect "$command -o $out message" "zpb: input and output are the same file: $out" "$(cat err)"
  done
  "$zpb" $command - -o page.zpb < page.zpb 2> err; expect "$command stdin -o input" 1 $?
done
expect "input kept" "$before" "$(cksum < page.zpb)"
noTemps . "same file"

# --- "-" reads the page from standard input; a pipe held open loads at its trailer ------------
expect "dump from stdin" "$(cat want.dump)" "$("$zpb" dump - < page.zpb)"
expect "dump from a pipe" "$(cat want.dump)" "$(cat page.zpb | "$zpb" dump -)"
rm -f held.fifo; mkfifo held.fifo
(cat page.zpb; exec sleep 300) > held.fifo &
holder=$!
"$zpb" dump held.fifo > held.dump; status=$?
kill $holder 2> /dev/null; wait $holder 2> /dev/null
expect "held-open pipe status" 0 $status
cmp -s want.dump held.dump || fail "held-open pipe: dump differs"
"$zpb" json - < page.zpb | grep -q '"page": "stdin"' || fail "json of stdin is not named stdin"
"$zpb" json - < page.zpb > stdin-file.json
cat page.zpb | "$zpb" json - > stdin-pipe.json || fail "json from a pipe"
cmp -s stdin-file.json stdin-pipe.json || fail "json from a pipe differs from json of a redirected file"
grep -q '"pins"' stdin-pipe.json || fail "json from a pipe lacks the page view"
cat page.zpb | "$zpb" check --translate - > /dev/null || fail "check --translate from a pipe"
for command in records nets; do
  cmp -s <("$zpb" $command - < page.zpb) <(cat page.zpb | "$zpb" $command -) ||
    fail "$command from a pipe differs from $command of a redirected file"
done

# --- Paths: what dump loads, the translating commands load; no folder made up from text ------
deep=$work
for i in 1 2 3 4 5 6 7 8 9 10; do deep=$deep/$(printf 'f%.0s' $(seq 100))$i; done
mkdir -p "$deep/sub" && cp page.zpb "$deep/sub/page.zpb" && cp page.zpb "$deep/page.zpb"
for command in dump json trace svg info; do
  for rel in sub/page.zpb page.zpb; do
    (cd "$deep" && "$zpb" $command $rel > "$work/long.out" 2> "$work/long.err"); status=$?
    expect "$command $rel under a path of ${#deep} bytes: status" 0 $status
    expect "$command $rel under a long path: stderr" "" "$(cat long.err)"
  done
  "$zpb" $command nosuchdir/../page.zpb > /dev/null 2> err; status=$?
  expect "$command through a missing folder: status" 1 $status
  expect "$command through a missing folder" "nosuchdir/../page.zpb: No such file or directory" "$(cat err)"
done
(cd "$deep" && "$zpb" json page.zpb) | grep -q "\"directory\": \"$(basename "$deep")\"" ||
  fail "json under a long path: not the folder's name"

# --- Names from the path as UTF-8, texts in the code page asked for ---------------------------
mkdir -p "$(printf 'Gr\xc3\xb6\xc3\x9fe')" "$(printf 'Gr\xf6\xdfe')"
cp page.zpb "$(printf 'Gr\xc3\xb6\xc3\x9fe/R\xc3\xa9seau.zpb')"
cp page.zpb "$(printf 'Gr\xf6\xdfe/R\xe9seau.zpb')"
for folder in "$(printf 'Gr\xc3\xb6\xc3\x9fe')" "$(printf 'Gr\xf6\xdfe')"; do
  doc=$("$zpb" json "$folder"/R*.zpb)
  grep -q "\"page\": \"$(printf 'R\xc3\xa9seau')\"" <<< "$doc" || fail "page name of $folder: $doc"
  grep -q "\"directory\": \"$(printf 'Gr\xc3\xb6\xc3\x9fe')\"" <<< "$doc" || fail "folder name of $folder"
done
if [ -n "${ZPB_MKPAGE:-}" ]; then
  printf 'note 0 0 "\x80 \xe9"\n' > euro.txt && "$ZPB_MKPAGE" euro.txt euro.zpb
  for e in "latin1 $(printf '\xc2\x80 \xc3\xa9')" "cp1252 $(printf '\xe2\x82\xac \xc3\xa9')" \
           "utf8 $(printf '\xc2\x80 \xc3\xa9')"; do
    "$zpb" json --encoding ${e%% *} euro.zpb | grep -qF "\"${e#* }\"" || fail "json --encoding ${e%% *}"
    "$zpb" trace --encoding ${e%% *} euro.zpb | grep -qF "\"${e#* }\"" || fail "trace --encoding ${e%% *}"
    "$zpb" svg --encoding ${e%% *} euro.zpb | grep -qF ">${e#* }<" || fail "svg --encoding ${e%% *}"
  done
  "$zpb" json --encoding koi8 euro.zpb > /dev/null 2>&1; expect "unknown encoding status" 2 $?
fi

# --- Standard output closed or full -----------------------------------------------------------
for args in "check page.zpb" "dump page.zpb" "json page.zpb" "trace page.zpb" "info page.zpb" \
            "svg page.zpb" "--help" "--version" "dump --help"; do
  "$zpb" $args >&- 2> err; status=$?
  expect "$args with stdout closed: status" 1 $status
  expect "$args with stdout closed: message" "zpb: cannot write standard output: Bad file descriptor" "$(cat err)"
  if [ -w /dev/full ]; then
    "$zpb" $args > /dev/full 2> err; status=$?
    expect "$args to /dev/full: status" 1 $status
    expect "$args to /dev/full: message" "zpb: cannot write standard output: No space left on device" "$(cat err)"
  fi
done

# --- check: folders it cannot read ------------------------------------------------------------
mkdir -p tree/open tree/locked; cp page.zpb tree/open/a.zpb; cp page.zpb tree/locked/b.zpb
chmod 000 tree/locked
runAs=()
if [ "$(id -u)" = 0 ]; then
  runAs=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  chmod 755 "$work"; chmod -R a+rX tree/open; chmod 755 tree
  # A copy of the tool that user can reach (a build under /root is out of its reach).
  cp "$zpb" "$work/zpb-for-nobody" && chmod 755 "$work/zpb-for-nobody"
  command -v setpriv > /dev/null && "${runAs[@]}" "$work/zpb-for-nobody" --version > /dev/null 2>&1 ||
    runAs=(none)
fi
if [ "${runAs[0]:-}" = none ]; then
  skip "unreadable folder: root here, and no setpriv, or nobody cannot run $zpb"
else
  asUser=("${runAs[@]}" "$zpb")
  [ ${#runAs[@]} -eq 0 ] || asUser=("${runAs[@]}" "$work/zpb-for-nobody")
  "${asUser[@]}" check tree > out 2> err; status=$?
  expect "locked subfolder status" 1 $status
  expect "locked subfolder message" "zpb: cannot read folder tree/locked: Permission denied" "$(cat err)"
  expect "locked subfolder count" "1 page read, 1 failed" "$(cat out)"
  # Every command that walks folders says so, and fails.
  mkdir -p outs && chmod 777 outs
  for command in "convert tree -o outs/convert --to json" "kicad tree -o outs/kicad" \
                 "html tree -o outs/html"; do
    "${asUser[@]}" $command > out 2> err; status=$?
    expect "locked subfolder, $command: status" 1 $status
    grep -qx "zpb: cannot read folder tree/locked: Permission denied" err ||
      fail "locked subfolder, $command: $(cat err)"
  done
  chmod 000 tree
  "${asUser[@]}" check tree > out 2> err; status=$?
  expect "locked top folder status" 1 $status
  expect "locked top folder message" "zpb: cannot read folder tree: Permission denied" "$(head -1 err)"
  expect "locked top folder count" "0 pages read, 1 failed" "$(cat out)"
  chmod 755 tree
fi
chmod 755 tree/locked

# A write-only target is replaced; a file in a folder that takes no new file is rewritten in
# place (as the unprivileged user: root writes anywhere).
printf 'old\n' > wo.json; chmod 200 wo.json
"$zpb" json page.zpb -o wo.json || fail "write-only target"
chmod 600 wo.json; cmp -s wo.json want.json || fail "write-only target: not the document"
if [ "${runAs[0]:-}" != none ]; then
  mkdir -p ro; printf 'old\n' > ro/out.json
  if [ ${#runAs[@]} -gt 0 ]; then chown nobody ro/out.json; chmod a+r page.zpb; fi
  chmod 555 ro
  "${asUser[@]}" json page.zpb -o ro/out.json 2> err || fail "folder without write permission: $(cat err)"
  cmp -s ro/out.json want.json || fail "folder without write permission: not the document"
  chmod 755 ro
fi

# check with a full temporary folder, on a terminal with the progress bar: the failure lines
# are held in memory, not in a temporary file, and all reach the terminal.
mkdir -p many; for i in $(seq -w 60); do cp page.zpb many/p$i.zpb; done
cp cut.zpb many/p07.zpb; cp cut.zpb many/p42.zpb
if command -v unshare > /dev/null && command -v script > /dev/null &&
   unshare -m true 2> /dev/null; then
  # The tool runs from a copy in this folder: the folder stays reachable through the working
  # directory once /tmp is covered, where the tool itself may be under /tmp.
  cp "$zpb" ./zpb-copy
  unshare -m bash -c 'mount -t tmpfs -o size=16k tmpfs /tmp && head -c 16k /dev/zero > /tmp/fill 2> /dev/null
                      script -qec "./zpb-copy check many" /dev/null' > term.out 2>&1; status=$?
  rm -f zpb-copy
  expect "check on a full /tmp: status" 1 $status
  grep -q "many/p07.zpb: premature end of file" term.out || fail "check on a full /tmp lost p07's line"
  grep -q "many/p42.zpb: premature end of file" term.out || fail "check on a full /tmp lost p42's line"
  grep -q "58 pages read, 2 failed" term.out || fail "check on a full /tmp: summary"
else
  skip "full temporary folder: no private mount namespace here"
fi

# --- Out of memory in the tool: a clear line and status 1, not an abort -----------------------
# A page of 100,000 wires (1.6 MB) under an address space that lets the tool start but not
# translate it.
mkpage=${ZPB_MKPAGE:-}
limit=$((24 * 1024))  # KiB
if [ -z "$mkpage" ] || ! (ulimit -v $limit; "$zpb" --version > /dev/null 2>&1); then
  skip "out of memory: no page maker, or the tool does not start under the limit (sanitizers)"
else
  awk 'BEGIN { for (i = 0; i < 100000; i++) printf "wire %d %d %d 10\n", i % 30000, int(i / 30000), i % 30000 }' > big.txt
  "$mkpage" big.txt big.zpb || fail "cannot make the big page"
  # dump makes its temporary file first; the reading module's exit(-1) must not leave it.
  for kib in 8192 12288 16384 $limit; do
    printf 'old\n' > oom.dump
    (ulimit -v $kib; exec "$zpb" dump big.zpb -o oom.dump > /dev/null 2>&1); status=$?
    noTemps . "dump under $kib KiB"
    [ $status -eq 0 ] || [ "$(cat oom.dump)" = old ] || fail "dump under $kib KiB: status $status, target changed"
  done
  for command in json trace svg; do
    (ulimit -v $limit; exec "$zpb" $command big.zpb > /dev/null 2> oom.err); status=$?
    case $status in
      0) skip "out of memory: $command of the page fits in the limit" ;;
      1) expect "$command out of memory message" "zpb: out of memory" "$(cat oom.err)" ;;
      255) grep -q "^malloc: " oom.err || fail "$command: 255 without the reader's malloc line" ;;
      *) fail "$command out of memory: status $status: $(cat oom.err)" ;;
    esac
  done
fi

# --- Unknown subcommands and control bytes in names -------------------------------------------
"$zpb" frobnicate x > out 2> err; status=$?
expect "unknown subcommand status" 2 $status
grep -q "^zpb: unknown subcommand 'frobnicate' (one of: dump, trace, json, svg, .*records, check" err ||
  fail "unknown subcommand message: $(cat err)"
"$zpb" json page.zpb -o "$(printf 'no\nsuch/x')" 2> err
expect "control bytes escaped" 'zpb: cannot open no\nsuch/x: No such file or directory' "$(cat err)"

[ $failures -eq 0 ] || { echo "$failures failed" >&2; exit 1; }
echo "all cases passed"
