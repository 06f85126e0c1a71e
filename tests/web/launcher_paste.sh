#!/usr/bin/env bash
# Inside the desktop harness: the whole road through the real program and its
# launcher page. A text copied with xclip is captured, a second launch shows
# the launcher over the target window, and Enter pastes the item there.
#   launcher_paste.sh <tavik> <tavik-target-window>
set -uo pipefail
tavik=$1
target=$2
tmp=$TAVIK_DESKTOP_TMP
# Private data, settings and runtime folders: the single-instance socket lives in
# the runtime folder, so no other tavik on this machine takes the launch request.
source "$(dirname "${BASH_SOURCE[0]}")/../launcher_desktop/program_lib.sh"
rec=$tmp/target.rec
text='pasted through the launcher'
fail_context() {
  echo "--- target record"
  cat "$rec" 2>/dev/null
}

"$target" --record "$rec" --title "paste target" &
pids+=($!)
poll 30 grep -q '^ready ' "$rec" || fail "the target window never mapped"
xid=$(awk '/^ready /{print $2; exit}' "$rec")

"$tavik" >"$tmp/tavik.out" 2>&1 &
pids+=($!)
poll 60 test -f "$db" || fail "the program never opened its store"

# What is on the clipboard when the monitor starts is not captured, so copy
# until the store holds the text (each copy is a new owner and a new change).
captured() { [ "$(sqlite3 "$db" 'select count(*) from clipboard_items' 2>/dev/null)" = 1 ]; }
for ((try = 0; try < 12; try++)); do
  printf '%s' "$text" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
  pids+=($!)
  poll 5 captured && break
done
captured || fail "the copy was never captured"

xdotool windowactivate --sync "$((xid))" || fail "could not activate the target"
poll 30 grep -q '^focus in' "$rec" || fail "the target never got the focus"

# A second launch is a launch request to the running program.
"$tavik" >>"$tmp/tavik.out" 2>&1 &
pids+=($!)
shown() { xdotool search --onlyvisible --name '^tavik$' >/dev/null 2>&1; }
poll 60 shown || fail "the launcher was not shown"

# Enter pastes the selected row once the page has listed it.
pasted() { grep -q "^text .*$text" "$rec"; }
for ((try = 0; try < 15; try++)); do
  shown || break
  xdotool key Return
  poll 4 pasted && break
done
poll 10 pasted
pasted || fail "Enter did not paste the item into the target"
echo "launcher_paste: ok"
