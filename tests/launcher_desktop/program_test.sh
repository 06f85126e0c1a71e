#!/usr/bin/env bash
# The tavik program under openbox: the launch hotkey and a second launch each
# toggle the launcher, which comes up with the keyboard and gives it back to
# the application the user works in when it hides.
#
#   program_test.sh <tavik> <tavik-target-window>      (inside tests/desktop/harness.sh)
set -euo pipefail
tavik=$1
target=$2
source "$(dirname "${BASH_SOURCE[0]}")/program_lib.sh"

# While the program starts, windows come and go: a search that meets one
# vanishing finds nothing, so the launcher is looked for until it is found.
find_main() { main=$(window_of tavik main); }
up() { mapped "$main" && [ "$(active)" = "$main" ]; }
down() { ! mapped "$main"; }
editor_active() { [ "$(active)" = "$editor" ]; }
editor_ready() { grep -q '^ready' "$T/editor.rec" 2>/dev/null; }

"$target" --record "$T/editor.rec" --title editor --geometry 1200x700+300+200 &
pids+=($!)
wait_for "the editor window came up" 10 editor_ready
editor=$(printf '%d' "$(awk '/^ready/ {print $2; exit}' "$T/editor.rec")")
xdotool windowactivate "$editor" 2>/dev/null || true
wait_for "the editor became active" 10 editor_active

"$tavik" >"$T/tavik.out" 2>"$T/tavik.err" &
tavik_pid=$!
pids+=($tavik_pid)
wait_for "the launcher window was created" 30 find_main

# The launch hotkey toggles the launcher. Until start-up has registered it, a
# press goes to the editor; press again while the launcher stays down.
first_show() {
  local n
  xdotool key super+shift+space
  for ((n = 0; n < 20; n++)); do
    if up; then return 0; fi
    sleep 0.05
  done
  return 1
}
wait_for "the hotkey showed the launcher with the keyboard" 2 first_show
xdotool key super+shift+space
wait_for "the hotkey hid the launcher" 10 down
wait_for "the editor has the keyboard again" 10 editor_active

# A second launch toggles it too, and ends at once.
timeout 20 "$tavik" >"$T/second.out" 2>&1 || fail "the second launch did not end cleanly"
wait_for "a second launch showed the launcher" 10 up
timeout 20 "$tavik" >>"$T/second.out" 2>&1 || fail "the second launch did not end cleanly"
wait_for "a second launch hid the launcher" 10 down
wait_for "the editor has the keyboard again" 10 editor_active
kill -0 "$tavik_pid" || fail "the program ended"
echo "ok"
