#!/usr/bin/env bash
# kicad-open-one.sh FILE STEM SHOT - run by kicad-open.sh inside the virtual display.
set -uo pipefail
file="$1" stem="$2" shot="$3"
log="$(mktemp)"
eeschema "$file" >"$log" 2>&1 &
pid=$!
finish() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -f "$log"; }
trap finish EXIT

# Polls until a visible window's title matches the pattern; prints its id.
wait_window() {
  local pattern="$1" tries="$2"
  for _ in $(seq 1 "$tries"); do
    local w
    w="$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -1)"
    if [ -n "$w" ]; then echo "$w"; return 0; fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}

# The first start asks where settings go: Return takes the default, once.
if wait_window 'Configure KiCad Settings' 60 >/dev/null; then xdotool key Return; fi
main="$(wait_window "^${stem} .*Schematic Editor" "$((2 * ${ZPB_KICAD_WAIT:-60}))")" || {
  echo "no Schematic Editor window for $stem; windows open:" >&2
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    echo "  $(xdotool getwindowname "$w")" >&2
  done
  cat "$log" >&2
  exit 1
}
sleep 3  # dialogs raised while loading come up after the frame
status=0
for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
  [ "$w" = "$main" ] && continue
  echo "dialog open over $stem: $(xdotool getwindowname "$w")" >&2
  status=1
done
# The editor fills the screen and zooms to fit the drawing (View > Zoom to Objects is Ctrl+Home).
xdotool windowsize "$main" 1280 1024
sleep 1
xdotool mousemove 640 500
xdotool key ctrl+Home
sleep 2
import -window root "$shot"
exit $status
