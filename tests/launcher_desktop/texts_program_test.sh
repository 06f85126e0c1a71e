#!/usr/bin/env bash
# The launcher's texts in the program's own WebKitGTK window, in each of its
# languages: a copied file name with a right-to-left override reads as stored,
# the override shown as a mark in its place, in the list, the preview pane, the
# large preview and the pinned shelf; and the shelf's footer status is drawn
# whole (no character cut off or clipped by the narrow footer). Read through
# the accessibility tree; a screenshot of each shelf is kept.
#
#   texts_program_test.sh <tavik> <tavik-target-window>   (inside tests/desktop/harness.sh)
set -uo pipefail
tavik=$1
target=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/program_lib.sh"
ui() { /usr/bin/python3 "$here/../web/tavik_atspi.py" "$@"; }
config=$XDG_DATA_HOME/app.tavik/config.json

# U+202E (right-to-left override) and U+FFFD, in UTF-8 whatever the locale.
stored=$'invoice_\xe2\x80\xaefdp.exe'
shown=$'invoice_\xef\xbf\xbdfdp.exe'

"$target" --record "$T/editor.rec" --title editor --geometry 400x300+440+250 &
pids+=($!)
editor_ready() { grep -q '^ready' "$T/editor.rec" 2>/dev/null; }
wait_for "the editor came up" 10 editor_ready

has_row() { [ "$(sqlite3 -readonly "$db" "SELECT count(*) FROM clipboard_items" 2>/dev/null)" = 1 ]; }
# What the launcher window shows: every text of its showing nodes, one a line.
page_texts() { ui texts tavik; ui dump tavik; }
shows_mark() { page_texts | grep -F "$shown" >/dev/null; }
# The lines that hold a direction control (the tree's dump writes one as an escape).
controls_drawn() {
  page_texts | /usr/bin/python3 -c 'import re, sys
for line in sys.stdin.buffer.read().decode().splitlines():
    if re.search(r"[\u202a-\u202e\u2066-\u2069]|\\u202[a-e]|\\u206[6-9]", line): print(ascii(line))'
}
no_controls() { [ -z "$(controls_drawn)" ]; }
# Each of the launcher's places shows the name with its mark and no override.
shown_as_stored() {
  poll 10 shows_mark || fail "$1 ($language) does not show \"$shown\": $(page_texts)"
  no_controls || fail "$1 ($language) draws a direction control: $(controls_drawn)"
}

for language in en ja zh-Hans; do
  mkdir -p "$(dirname "$config")"
  printf '{"language": "%s"}' "$language" >"$config"
  "$tavik" >"$T/tavik-$language.out" 2>"$T/tavik-$language.err" &
  tavik_pid=$!
  pids+=($tavik_pid)
  wait_for "the clipboard monitor runs ($language)" 30 capturing
  if [ "$language" = en ]; then
    printf '%s' "$stored" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
    pids+=($!)
    wait_for "the copy was captured" 10 has_row
  fi
  history=$(ui table "$language" launcher.list.history)
  shelf=$(ui table "$language" launcher.list.shelf)
  large=$(ui table "$language" launcher.preview.label)
  status=$(ui table "$language" launcher.pin.status)

  # A second launch shows the launcher over the editor, with the row selected.
  xdotool windowactivate "$(printf '%d' "$(awk '/^ready/ {print $2; exit}' "$T/editor.rec")")" 2>/dev/null || true
  "$tavik" >>"$T/tavik-$language.out" 2>&1 &
  pids+=($!)
  ui wait tavik list_box "$history" 60 || fail "the launcher did not show its history ($language)"
  shown_as_stored "the list and the preview pane"
  find_main() { main=$(window_of tavik main); }
  find_main
  xdotool windowactivate "$main" 2>/dev/null || true
  xdotool key shift+space
  ui wait tavik landmark "$large" 10 || fail "Shift+Space did not open the large preview ($language)"
  shown_as_stored "the large preview"
  xdotool key Escape
  closed() { ! ui wait tavik landmark "$large" 0 2>/dev/null; }
  poll 10 closed || fail "Escape did not close the large preview ($language)"
  xdotool key ctrl+d
  ui wait tavik list_box "$shelf" 10 || fail "Ctrl+D did not pin the shelf ($language)"
  shown_as_stored "the shelf"
  poll 10 ui whole tavik "$status" || fail "the shelf's footer status \"$status\" is cut ($language)"
  import -window root "$T/shelf-$language.png" 2>/dev/null || true
  if [ -n "${TAVIK_SHOTS_DIR:-}" ]; then mkdir -p "$TAVIK_SHOTS_DIR" && cp "$T/shelf-$language.png" "$TAVIK_SHOTS_DIR/"; fi

  kill "$tavik_pid"
  wait "$tavik_pid" 2>/dev/null
  ended() { ! kill -0 "$tavik_pid" 2>/dev/null; }
  wait_for "the program ended ($language)" 10 ended
  echo "ok   $language"
done
echo "texts_program: ok"
