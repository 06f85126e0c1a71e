#!/usr/bin/env bash
# Inside the desktop harness: the shell program starts as a tray agent with no
# window shown, a second launch hands over its arguments and working directory
# and ends, the tray menu offers its three items over the session bus, and
# choosing Quit (or the end of the session) ends the program with code 0.
set -euo pipefail
app=$1
T=$TAVIK_DESKTOP_TMP
export XDG_RUNTIME_DIR=$T/run XDG_DATA_HOME=$T/data XDG_CONFIG_HOME=$T/config
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

poll() {  # poll SECONDS COMMAND...: bounded wait in 50 ms steps
  local limit=$1 n
  shift
  for ((n = 0; n < limit * 20; n++)); do "$@" && return 0; sleep 0.05; done
  return 1
}
fail() { echo "FAIL: $*" >&2; cat "$T"/*.out >&2 || true; exit 1; }

"$app" >"$T/app.out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
poll 30 grep -q '^tray-ready ' "$T/app.out" || fail "tray never came up"

# No window of the program is mapped.
mapped=$(xdotool search --all --onlyvisible --pid "$pid" 2>/dev/null | wc -l || true)
[ "$mapped" -eq 0 ] || fail "$mapped windows visible at start"

# The tray menu, found on the connection of our process that exports it.
source "$(dirname "$0")/tray_bus.sh"
poll 10 tray_menu_find "$pid" || fail "tray menu not on the session bus"
for label in "Show tavik" "Settings" "Quit"; do
  [[ "$tray_menu_layout" == *"'label': <'$label'>"* ]] || fail "menu lacks $label: $tray_menu_layout"
done

# A second launch forwards exactly its arguments and working directory, then ends.
mkdir -p "$T/some where"
(cd "$T/some where" && timeout 20 "$app" --one "two words") >"$T/second.out" 2>&1 \
  || fail "second launch did not end cleanly: $(cat "$T/second.out")"
grep -q '^tray-ready' "$T/second.out" && fail "second launch started a second instance"
expected="second-instance {\"argv\":[\"--one\",\"two words\"],\"cwd\":\"$T/some where\"}"
poll 10 grep -qxF "$expected" "$T/app.out" || fail "forwarded request not seen"

# Quit, chosen through the menu, ends the program with code 0.
quit_id=$(grep -oE "\(([0-9]+), \{[^}]*'label': <'Quit'>" <<<"$tray_menu_layout" | grep -oE '^\([0-9]+' | tr -d '(')
[ -n "$quit_id" ] || fail "no Quit item id in $tray_menu_layout"
gdbus call --session --timeout 5 --dest "$tray_menu_owner" --object-path "$tray_menu_path" \
  --method com.canonical.dbusmenu.Event -- "$quit_id" clicked '<int32 0>' 0 >/dev/null
poll 10 bash -c "! kill -0 $pid 2>/dev/null" || fail "Quit did not end the program"
status=0
wait "$pid" || status=$?
trap - EXIT
[ "$status" -eq 0 ] || fail "exit code $status after Quit"

# The end of the session (SIGTERM) also ends it in order: code 0, socket removed.
# A file of its own: the background start truncates a reused one only once it
# has forked, so the first run's ready line could still be read.
"$app" >"$T/again.out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
poll 30 grep -q '^tray-ready ' "$T/again.out" || fail "second start never came up"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
trap - EXIT
[ "$status" -eq 0 ] || fail "exit code $status after SIGTERM"
[ ! -e "$XDG_RUNTIME_DIR/app.tavik/instance.sock" ] || fail "socket left behind"
echo "tray and single instance: ok"
