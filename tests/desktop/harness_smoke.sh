#!/usr/bin/env bash
# Inside the harness: a target window maps, gets the focus through the window
# manager, and records keys typed with xdotool.
set -euo pipefail
target_window=$1
rec="$TAVIK_DESKTOP_TMP/smoke.rec"
"$target_window" --record "$rec" --title "smoke target" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

# poll SECONDS COMMAND...: bounded wait, 50 ms steps.
poll() {
  local limit=$1 n
  shift
  for ((n = 0; n < limit * 20; n++)); do "$@" && return 0; sleep 0.05; done
  return 1
}
poll 10 grep -q '^ready ' "$rec" || { echo "target window never mapped" >&2; exit 1; }
xid=$(awk '/^ready /{print $2; exit}' "$rec")
xdotool windowactivate --sync "$((xid))"
poll 10 grep -q '^focus in' "$rec" || { echo "target window never got the focus" >&2; exit 1; }
xdotool type --delay 20 'hi'
poll 10 grep -qx 'text hi' "$rec" || { echo "typed text not recorded" >&2; cat "$rec" >&2; exit 1; }
[ "$DBUS_SESSION_BUS_ADDRESS" = "unix:path=$TAVIK_DESKTOP_TMP/bus" ]
echo "harness smoke: ok"
