#!/usr/bin/env bash
# check_exports.sh - checks what the shared library exports: the classes a host uses, nothing else.
#
#   check_exports.sh elf LIBRARY SOURCE_ROOT NM CXXFILT        dynamic symbols (nm -D)
#   check_exports.sh pe  LIBRARY SOURCE_ROOT OBJDUMP CXXFILT   export table (objdump -p)
#
# Passes when the library exports a constructor and the virtual table of every host class, no
# function of the reading module (the ZPB_READER_API functions of reader/*.h), and nothing but
# members of the LA, LB and LD classes, lbNameIs and (ELF) instantiated standard templates. A PE
# library must moreover import only Windows' own DLLs: it is one file a host can load.
set -euo pipefail

format=$1 lib=$2 root=$3 dumper=$4 cxxfilt=$5
[ -f "$lib" ] || { echo "no library at $lib" >&2; exit 2; }

case "$format" in
  # AddressSanitizer marks every exported global with a symbol "__odr_asan.NAME" of its own:
  # it is judged by NAME.
  elf) raw=$("$dumper" -D --defined-only "$lib" | awk 'NF >= 3 { print $3 }' |
             sed 's/^__odr_asan\.//') ;;
  pe)
    table=$("$dumper" -p "$lib")
    # Lines "\t[   n] name" of the export table's name list.
    raw=$(printf '%s\n' "$table" |
          sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/ s/^[[:space:]]*\[ *[0-9]*\] //p') ;;
  *) echo "unknown format $format" >&2; exit 2 ;;
esac
demangled=$(printf '%s\n' "$raw" | "$cxxfilt")
[ -n "$raw" ] || { echo "$lib exports nothing" >&2; exit 1; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
has() { grep -qxF -- "$1" <<<"$demangled"; }
startsWith() { awk -v p="$1" 'index($0, p) == 1 { found = 1 } END { exit !found }' <<<"$demangled"; }

# Host classes with a constructor and a virtual table of their own. The arc, note and dot records
# are plain classes whose members are all implicit: their header is all a host needs.
classes=(
  LAZolvaneSch
  LAZolvaneSchToDM
  LAZolvaneSchToText
  LAZolvaneSchParser
  LAZolvaneSchReader
  LAZolvaneSchDatatype
  LAZolvaneSchDatatype::zolvane_inwire_s
  LAZolvaneSchDatatype::zolvane_incomp_s
  LAZolvaneSchDatatype::zolvane_inprop_s
)
for class in "${classes[@]}"; do
  short=${class##*::}
  startsWith "$class::$short(" || fail "no constructor of $class"
  has "vtable for $class" || fail "no virtual table of $class"
done

# The reading module's functions, as its headers declare them.
mapfile -t readerFunctions < <(cat "$root"/reader/*.h | tr '\n' ' ' |
  grep -oE 'ZPB_READER_API[^;(]*\(' | sed -E 's/.*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*\($/\1/')
[ ${#readerFunctions[@]} -ge 10 ] || fail "found only ${#readerFunctions[@]} reader functions in $root/reader"
for fn in "${readerFunctions[@]}"; do
  if grep -qxF -- "$fn" <<<"$raw"; then fail "exports the reading module's $fn"; fi
done

# Everything exported belongs to the host's classes.
allowed='^((vtable|VTT|typeinfo|typeinfo name|construction vtable|guard variable) for )?'
# A template instance's name starts with its return type (for one, "void LDRecorder::f<T>(...)").
allowed+='((non-virtual |virtual |covariant return )?thunk to )?([^(<]* )?(L[ABD][A-Za-z0-9_]*(::|\(|\*|$)|lbNameIs\()'
standard='^([a-z ]+ for )?([^(<]* )?(std|__gnu_cxx)::'
unexpected=$(printf '%s\n' "$demangled" | grep -vE -- "$allowed" || true)
if [ "$format" = elf ]; then unexpected=$(printf '%s\n' "$unexpected" | grep -vE -- "$standard" || true); fi
if [ -n "$unexpected" ]; then fail "exports what a host need not see:"; sed 's/^/  /' <<<"$unexpected" >&2; fi

if [ "$format" = pe ]; then
  imports=$(printf '%s\n' "$table" | sed -n 's/^[[:space:]]*DLL Name: //p')
  foreign=$(printf '%s\n' "$imports" | grep -viE '^(kernel32|user32|advapi32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$' || true)
  [ -z "$foreign" ] || fail "needs DLLs beside it: $(tr '\n' ' ' <<<"$foreign")"
fi

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "$lib: $(wc -l <<<"$raw") exports; ${#classes[@]} host classes found, ${#readerFunctions[@]} reader functions absent"
