#!/usr/bin/env bash
# Inside the desktop harness: a right click in each window of the real
# program (launcher, settings, annotate) opens no menu on the page itself,
# while a text field keeps its editing menu, and no menu offers to go back,
# forward, stop or reload. Driven through the accessibility tree of the real
# WebKitGTK windows.
#   context_menu_program.sh <tavik>
set -uo pipefail
tavik=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../launcher_desktop/program_lib.sh"
ui() { /usr/bin/python3 "$here/tavik_atspi.py" "$@"; }
probe() { /usr/bin/python3 "$here/../launcher_desktop/atspi_probe.py" "$@"; }

images() { sql "SELECT count(*) FROM clipboard_items WHERE kind = 'image'"; }
has_image() { [ "$(images)" = 1 ]; }
menu_up() { [ -n "$(ui popup)" ]; }
menu_down() { [ -z "$(ui popup)" ]; }

# A right click on the page's own ground (bare WINDOW ROLE NAME), then, later,
# one in a text field (field WINDOW ROLE NAME), which must open its editing
# menu. The field's menu comes up only after the first click was handled: had
# that one opened a menu, the next click would only have closed it, or the
# menu on screen would be the page's.
bare() { ui click "$1" "$2" "$3" 3 || fail "no $2 '$3' in $1"; }
field() {
  local items refused
  ui click "$1" "$2" "$3" 3 || fail "no $2 '$3' in $1"
  poll 10 menu_up || fail "a right click in the $1 field '$3' opened no menu (or only closed one the page had opened)"
  items=$(ui popup | tr '\n' ',')
  [[ ",$items" == *,Paste,* ]] || fail "the menu in the $1 field is not its editing menu: $items"
  for refused in Back Forward Stop Reload; do
    [[ ",$items" == *,$refused,* ]] && fail "a menu in $1 offers $refused: $items"
  done
  xdotool key Escape
  poll 10 menu_down || fail "Escape did not close the menu in $1"
  echo "ok   $1: no menu on the page, the field's menu without navigation"
}

"$tavik" >"$T/tavik.out" 2>&1 &
tavik_pid=$!
pids+=($tavik_pid)
poll 60 test -f "$db" || fail "the program never opened its store"
convert -size 320x200 gradient:'#2050b0-#f0e0d0' "$T/shot.png"
for ((try = 0; try < 12; try++)); do
  xclip -selection clipboard -t image/png -i "$T/shot.png" -quiet >/dev/null 2>&1 &
  pids+=($!)
  poll 5 has_image && break
done
has_image || fail "the copied image was never captured"

# The launcher, shown by a second launch: its footer, then its search field.
"$tavik" >>"$T/tavik.out" 2>&1 &
pids+=($!)
ui wait tavik combo_box Search 60 || fail "the launcher did not show"
bare tavik panel "Keyboard shortcuts"
field tavik combo_box Search

# The settings window: a section heading, then the excluded apps' name field.
ui press tavik push_button Settings 10 || fail "no Settings button in the launcher"
ui press "tavik Settings" push_button Privacy 30 || fail "the settings window did not show its sections"
bare "tavik Settings" heading Privacy
field "tavik Settings" entry "App name or identifier"
ui press "tavik Settings" push_button Cancel 10 || fail "no Cancel in the settings window"

# The annotate window, opened on the image from the launcher: the canvas, then
# the field of a text being written on it.
"$tavik" >>"$T/tavik.out" 2>&1 &
pids+=($!)
ui press tavik push_button Annotate 60 || fail "no Annotate button in the launcher"
poll 20 probe enabled "Copy annotated image" || fail "the annotate window did not load the image"
bare "tavik Annotate" landmark "Image canvas"
ui press "tavik Annotate" toggle_button Text 10 || fail "no Text tool"
ui click "tavik Annotate" landmark "Image canvas" || fail "no image canvas"
ui wait "tavik Annotate" entry "Text annotation" 10 || { ui dump "tavik Annotate" >&2; fail "no text field on the canvas"; }
field "tavik Annotate" entry "Text annotation"
kill -0 "$tavik_pid" || fail "the program ended"
echo "context_menu_program: ok"
