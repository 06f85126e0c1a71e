#!/usr/bin/env bash
# The tavik program ended by SIGTERM in the middle of a burst of copies, and
# again in the middle of a paste; and by SIGTERM, SIGINT or SIGHUP (a logout)
# while a copy is being read: it ends within bounds, with status 0, (in a
# sanitizer build) without a sanitizer report, and with the copy stored.
#
#   stop_under_load.sh <tavik> <tavik-clip-owner> <tavik-target-window>
#       (inside tests/desktop/harness.sh)
set -euo pipefail
tavik=$1
owner=$2
target=$3
wait_fast=1
source "$(dirname "${BASH_SOURCE[0]}")/../launcher_desktop/program_lib.sh"

at_least_rows() { [ "$(rows)" -ge "$1" ]; }

run=0
start_program() {
  run=$((run + 1))
  "$tavik" >"$T/tavik-$run.out" 2>"$T/tavik-$run.err" &
  tavik_pid=$!
  pids+=($tavik_pid)
  program_started() {
    kill -0 "$tavik_pid" 2>/dev/null || fail "run $run: the program ended at start-up"
    started "$T/tavik-$run.out"
  }
  wait_for "run $run: the program ended its start-up" 60 program_started
  "$owner" "UTF8_STRING=first copy $run" >/dev/null 2>&1 &
  pids+=($!)
  wait_for "run $run: the program stored a first copy" 60 stored "first copy $run"
}
# Ends the program with SIGTERM (or the signal named); it must end soon,
# cleanly and without a report.
stop_program() {
  local what=$1 signal=${2:-TERM} status=0 n
  kill -"$signal" "$tavik_pid"
  for ((n = 0; n < 2000; n++)); do
    kill -0 "$tavik_pid" 2>/dev/null || break
    sleep 0.01
  done
  kill -0 "$tavik_pid" 2>/dev/null && fail "$what: the program did not end within 20 s"
  wait "$tavik_pid" || status=$?
  [ "$status" = 0 ] || fail "$what: the program ended with status $status"
  if grep -qE "Sanitizer|runtime error:" "$T/tavik-$run.err"; then
    fail "$what: a sanitizer report"
  fi
  echo "$what: ended cleanly"
}

# A burst of copies, ended in its middle.
start_program
before=$(rows)
"$owner" --series 400 --interval 20 --prefix "burst " >/dev/null 2>&1 &
burst=$!
pids+=($burst)
wait_for "the burst's copies are being stored" 30 at_least_rows $((before + 5))
stop_program "SIGTERM during a capture burst"
kill "$burst" 2>/dev/null || true

# A copy whose owner answers 0.8 s after the program asked for it, the
# program told to end meanwhile: what it is reading is finished and stored
# before it ends. An owner that never answers does not hold the end up.
convert -size 640x480 gradient:#336699-#ffcc00 -depth 8 "png:$T/shot.png"
now_ms() { date +%s%3N; }
errors_logged() { grep -c 'ERROR' "$XDG_DATA_HOME/app.tavik/logs/tavik.log" 2>/dev/null || true; }
while read -r signal form wait; do
  start_program
  errors=$(errors_logged)
  out="$T/owner-$signal-$run.out"
  "$owner" --hostile delay --delay "$wait" "$form" >"$out" 2>/dev/null &
  pids+=($!)
  wait_for "$signal: the program asked for the copy" 20 grep -q '^asked' "$out"
  began=$(now_ms)
  stop_program "$signal while a copy was being read" "$signal"
  echo "$signal: ended $(($(now_ms) - began)) ms after the signal"
  case "$form" in
    image/png=*)
      [ "$(sql "SELECT count(*) FROM clipboard_items WHERE kind = 'image' AND width = 640")" = 1 ] ||
        fail "$signal: the image being read was not stored"
      ;;
    *)
      if [ "$wait" -lt 10000 ]; then
        stored "${form#UTF8_STRING=}" || fail "$signal: the text being read was not stored"
      else
        stored "${form#UTF8_STRING=}" && fail "$signal: a text never given was stored"
      fi
      ;;
  esac
  if [ "$wait" -lt 10000 ] && [ "$(errors_logged)" != "$errors" ]; then
    fail "$signal: a capture was logged as failed"
  fi
done <<CASES
TERM UTF8_STRING=read-when-ended-by-TERM 800
INT image/png=@$T/shot.png 800
HUP UTF8_STRING=read-when-ended-by-HUP 800
TERM UTF8_STRING=never-given 600000
CASES

# A paste, ended in its middle: the launcher has hidden and the keystroke is
# still to come.
"$target" --record "$T/editor.rec" --title editor --geometry 900x600+200+150 &
pids+=($!)
wait_for "the editor window came up" 10 grep -qs '^ready' "$T/editor.rec"
editor=$(printf '%d' "$(awk '/^ready/ {print $2; exit}' "$T/editor.rec")")
start_program
active() { printf '%d' "$(xprop -root _NET_ACTIVE_WINDOW | awk '{print $NF}')"; }
editor_active() { [ "$(active)" = "$editor" ]; }
xdotool windowactivate "$editor" 2>/dev/null || true
wait_for "the editor became active" 10 editor_active
main_window() {
  local w
  for w in $(xdotool search --pid "$tavik_pid" --name '^tavik$' 2>/dev/null); do
    [[ "$(xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null)" == *'"main"'* ]] && echo "$w" && return 0
  done
  return 1
}
mapped() { [[ "$(xwininfo -id "$main" 2>/dev/null)" == *IsViewable* ]]; }
launcher_up() { mapped && [ "$(active)" = "$main" ]; }
launcher_down() { ! mapped; }
main=$(main_window) || fail "no launcher window"
# Start-up has registered the hotkey; a slow (sanitizer) build may take
# seconds to show the launcher.
alive() { kill -0 "$tavik_pid" 2>/dev/null || fail "run $run: the program ended"; }
xdotool key super+shift+space
shown() { alive && launcher_up; }
wait_for "the hotkey showed the launcher" 60 shown
# Return pastes the first item once the page has listed it; until then it is
# pressed again.
paste_first() {
  alive
  xdotool key Return
  local n
  for ((n = 0; n < 50; n++)); do
    launcher_down && return 0
    sleep 0.01
  done
  return 1
}
wait_for "the paste hid the launcher" 30 paste_first
stop_program "SIGTERM during a paste"
echo "ok"
