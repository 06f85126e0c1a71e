#!/usr/bin/env bash
# The tavik program under openbox: the launch hotkey, a double tap of Control
# and a second launch each toggle the launcher, which comes up with the
# keyboard and gives it back to the application the user works in when it hides.
#
#   program_test.sh <tavik> <tavik-target-window>      (inside tests/desktop/harness.sh)
set -euo pipefail
tavik=$1
target=$2
T=${TAVIK_DESKTOP_TMP:?run inside tests/desktop/harness.sh}
export XDG_DATA_HOME="$T/data" XDG_CONFIG_HOME="$T/config" XDG_RUNTIME_DIR="$T/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

pids=()
stop_all() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[i]}" 2>/dev/null || true; done
}
trap stop_all EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- tavik stderr" >&2
  cat "$T/tavik.err" >&2 || true
  exit 1
}
# wait_for DESCRIPTION SECONDS COMMAND...: polls every 50 ms.
wait_for() {
  local what=$1 limit=$2 n
  shift 2
  for ((n = 0; n < limit * 20; n++)); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  fail "$what (not within ${limit}s)"
}

# The program's toplevel with this title ("tavik", "tavik Settings", "tavik
# Annotate") and role ("main", "settings", "annotate").
window_of() {
  local w
  for w in $(xdotool search --pid "$tavik_pid" --name "^$1\$" 2>/dev/null); do
    if [[ "$(xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null)" == *"\"$2\""* ]]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
# While the program starts, windows come and go: a search that meets one
# vanishing finds nothing, so the launcher is looked for until it is found.
find_main() { main=$(window_of tavik main); }
active() { printf '%d' "$(xprop -root _NET_ACTIVE_WINDOW | awk '{print $NF}')"; }
mapped() { [[ "$(xwininfo -id "$1" 2>/dev/null)" == *IsViewable* ]]; }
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

# A double tap of Control toggles it too.
xdotool key ctrl ctrl
wait_for "a double tap of Control showed the launcher" 10 up
xdotool sleep 0.4 key ctrl ctrl
wait_for "a double tap of Control hid the launcher" 10 down
wait_for "the editor has the keyboard again" 10 editor_active

# A second launch toggles it too, and ends at once.
timeout 20 "$tavik" >"$T/second.out" 2>&1 || fail "the second launch did not end cleanly"
wait_for "a second launch showed the launcher" 10 up
timeout 20 "$tavik" >>"$T/second.out" 2>&1 || fail "the second launch did not end cleanly"
wait_for "a second launch hid the launcher" 10 down
wait_for "the editor has the keyboard again" 10 editor_active
kill -0 "$tavik_pid" || fail "the program ended"
echo "ok"
