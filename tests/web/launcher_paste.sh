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
export XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
rec=$tmp/target.rec
db=$XDG_DATA_HOME/app.tavik/app.db
text='pasted through the launcher'

pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
fail() {
  echo "launcher_paste: $*" >&2
  echo "--- program output" >&2
  cat "$tmp/tavik.out" >&2 2>/dev/null
  echo "--- target record" >&2
  cat "$rec" >&2 2>/dev/null
  exit 1
}
# poll SECONDS COMMAND...: bounded wait in 50 ms steps.
poll() {
  local limit=$1 n
  shift
  for ((n = 0; n < limit * 20; n++)); do "$@" && return 0; sleep 0.05; done
  return 1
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
