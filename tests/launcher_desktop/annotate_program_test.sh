#!/usr/bin/env bash
# The tavik program's annotate road under openbox: a PNG copied with xclip is
# opened for annotation from the launcher, an arrow is drawn on it and the
# result copied: it becomes a history row from "tavik.exe" and the clipboard
# holds its PNG. Then copy-and-paste puts an edited image into the window the
# user came from, which takes images, and save writes it where the user chose
# in the native save dialog.
#
#   annotate_program_test.sh <tavik> <tavik-target-window>   (inside tests/desktop/harness.sh)
set -euo pipefail
tavik=$1
target=$2
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/program_lib.sh"
probe() { /usr/bin/python3 "$here/atspi_probe.py" "$@"; }

db="$XDG_DATA_HOME/app.tavik/app.db"
sql() { sqlite3 -readonly "$db" "$1" 2>/dev/null; }
images() { sql "SELECT COUNT(*) FROM clipboard_items WHERE kind = 'image'"; }
images_are() { [ "$(images)" = "$1" ]; }

find_main() { main=$(window_of tavik main); }
find_annotate() { annotate=$(window_of "tavik Annotate" annotate); }
launcher_up() { mapped "$main" && [ "$(active)" = "$main" ]; }
annotate_up() { mapped "$annotate" && [ "$(active)" = "$annotate" ]; }
annotate_down() { ! mapped "$annotate"; }
editor_active() { [ "$(active)" = "$editor" ]; }
editor_ready() { grep -q '^ready' "$T/editor.rec" 2>/dev/null; }
pasted_image() { grep -q "^image $1\$" "$T/editor.rec" 2>/dev/null; }

# The launcher over the editor, with the keyboard. Until start-up has
# registered the hotkey a press goes to the editor; press again then.
show_launcher() {
  local n
  xdotool windowactivate "$editor" 2>/dev/null || true
  wait_for "the editor became active" 10 editor_active
  xdotool key super+shift+space
  for ((n = 0; n < 40; n++)); do
    if launcher_up; then return 0; fi
    sleep 0.05
  done
  return 1
}
# The launcher's page takes keys a moment after its window has the keyboard:
# press again while nothing opens. A hidden window has no X window until it
# first shows.
press_e() {
  local n
  xdotool key e
  for ((n = 0; n < 20; n++)); do
    if find_annotate && mapped "$annotate"; then return 0; fi
    sleep 0.05
  done
  return 1
}
# Opens the newest history row (an image) in the annotate window, ready to draw.
open_for_annotation() {
  wait_for "the hotkey showed the launcher" 20 show_launcher
  # Until the list shows the image row, E would be typed into the search.
  wait_for "the launcher selected the image row" 20 probe selected-row
  wait_for "E opened the annotate window" 1 press_e
  wait_for "the annotate window came up with the keyboard" 10 annotate_up
  wait_for "the editor loaded the image" 20 probe enabled "Copy annotated image"
}
# Draws an arrow with the mouse across the middle of the annotate window.
draw_arrow() {
  local x y w h
  eval "$(xwininfo -id "$annotate" | awk '/Absolute upper-left X/ {print "x=" $NF}
    /Absolute upper-left Y/ {print "y=" $NF} /Width:/ {print "w=" $NF} /Height:/ {print "h=" $NF}')"
  xdotool key a
  xdotool mousemove $((x + w / 2 - 120)) $((y + h / 2 - 60)) mousedown 1
  for step in 1 2 3 4 5 6; do
    xdotool mousemove $((x + w / 2 - 120 + step * 40)) $((y + h / 2 - 60 + step * 20))
  done
  xdotool mouseup 1
}
# Draws until the editor holds an arrow (its Undo comes on): a stroke made
# before the stage takes the pointer and the tool key leaves the image as it
# was, and its copy would be the same row again.
drawn_arrow() { draw_arrow && poll 3 probe enabled Undo; }

"$target" --record "$T/editor.rec" --title editor --geometry 900x600+300+150 --accept-images &
pids+=($!)
wait_for "the editor window came up" 10 editor_ready
editor=$(printf '%d' "$(awk '/^ready/ {print $2; exit}' "$T/editor.rec")")

# The user's pictures folder, where the save dialog starts.
mkdir -p "$T/Pictures"
printf 'XDG_PICTURES_DIR="%s/Pictures"\n' "$T" >"$XDG_CONFIG_HOME/user-dirs.dirs"

"$tavik" >"$T/tavik.out" 2>"$T/tavik.err" &
tavik_pid=$!
pids+=($tavik_pid)
wait_for "the launcher window was created" 30 find_main
wait_for "the clipboard monitor runs" 30 capturing

# A screenshot-like picture, copied in another application.
convert -size 640x400 gradient:'#2050b0-#f0e0d0' -fill '#ffffff' -draw 'rectangle 40,40 200,120' \
  "$T/shot.png"
xclip -selection clipboard -t image/png -i "$T/shot.png" -quiet &
owner=$!
pids+=($owner)
wait_for "the copied PNG became a history row" 20 images_are 1
source_hash=$(sql "SELECT content_hash FROM clipboard_items WHERE kind = 'image'")

# Annotate it and copy. A value picked in a select of the toolbar gives the
# keyboard back to the editor: the tool letters work at once.
ui() { /usr/bin/python3 "$here/../web/tavik_atspi.py" "$@"; }
popup_up() { [ -n "$(ui popup)" ]; }
open_for_annotation
wait_for "an arrow was drawn on the image" 30 drawn_arrow
# Undo and redo from the keyboard.
undone() { probe enabled Redo && ! probe enabled Undo; }
xdotool key ctrl+z
wait_for "Ctrl+Z took the arrow back" 5 undone
xdotool key ctrl+y
wait_for "Ctrl+Y put the arrow back" 5 probe enabled Undo
# The colour menu opens over the toolbar; Escape closes the menu alone, and
# it leaves nothing on the screen.
swatches_up() { ui wait "tavik Annotate" toggle_button "Color: Blue" 0 2>/dev/null; }
trigger_box=$(ui box "tavik Annotate" push_button "Annotation color: Pink red")
settled_shot "$annotate" before-colors $trigger_box || fail "the annotate window never settled"
ui click "tavik Annotate" push_button "Annotation color: Pink red" || fail "no colour button"
wait_for "the colour menu opened" 5 swatches_up
xdotool key Escape
wait_for "Escape closed the colour menu" 5 bash -c "! /usr/bin/python3 '$here/../web/tavik_atspi.py' wait 'tavik Annotate' toggle_button 'Color: Blue' 0 2>/dev/null"
annotate_up || fail "Escape in the colour menu hid the annotate window"
settled_shot "$annotate" after-colors $trigger_box || fail "the annotate window never settled after the colour menu"
same_shots before-colors after-colors || fail "the closed colour menu left pixels behind"
# A text begun on the stage and given up with Escape leaves the picture as it was.
xdotool key t
wait_for "T took the text tool" 5 ui pressed "tavik Annotate" toggle_button Text
settled_shot "$annotate" before-text $trigger_box || fail "the annotate window never settled with the text tool"
eval "$(xwininfo -id "$annotate" | awk '/Absolute upper-left X/ {print "ax=" $NF}
  /Absolute upper-left Y/ {print "ay=" $NF} /Width:/ {print "aw=" $NF} /Height:/ {print "ah=" $NF}')"
xdotool mousemove $((ax + aw / 2 + 80)) $((ay + ah / 2 + 60)) click 1
wait_for "a click with the text tool opened the text field" 5 ui wait "tavik Annotate" entry "Text annotation" 0
xdotool type --delay 20 "given up"
xdotool key Escape
wait_for "Escape closed the text field" 5 bash -c "! /usr/bin/python3 '$here/../web/tavik_atspi.py' wait 'tavik Annotate' entry 'Text annotation' 0 2>/dev/null"
annotate_up || fail "Escape in the text field hid the annotate window"
settled_shot "$annotate" after-text $trigger_box || fail "the annotate window never settled after the text field"
same_shots before-text after-text || fail "the given-up text left pixels behind"
for pick in "Line width:Down:r:Rectangle" "Output size:Down:a:Arrow" "Output size:Up:r:Rectangle"; do
  IFS=: read -r select step letter tool <<<"$pick"
  ui click "tavik Annotate" combo_box "$select" || fail "no $select select"
  wait_for "the list of the $select select opened" 5 popup_up
  xdotool key "$step" Return
  xdotool key "$letter"
  wait_for "the $tool tool took the key $letter after a pick in $select" 5 \
    ui pressed "tavik Annotate" toggle_button "$tool"
done
xdotool key ctrl+c
wait_for "the annotate window hid after the copy" 20 annotate_down
wait_for "the annotated image became a second row" 60 images_are 2
row=$(sql "SELECT content_hash || ' ' || source_app || ' ' || width || 'x' || height
           FROM clipboard_items WHERE kind = 'image' AND content_hash != '$source_hash'")
read -r hash source size <<<"$row"
[ "$source" = "tavik.exe" ] || fail "the annotated row's source is $source"
[ "$size" = "640x400" ] || fail "the annotated image is $size, not the source's 640x400"
xclip -selection clipboard -t image/png -o >"$T/clip.png" || fail "the clipboard holds no PNG"
[ "$(b3sum --no-names "$T/clip.png")" = "$hash" ] || fail "the clipboard does not hold the stored PNG"
# The program's own write did not come back as a row of its own.
images_are 2 || fail "the program's clipboard write was captured"

# Annotate again and copy-and-paste into the editor the launcher came from.
open_for_annotation
wait_for "an arrow was drawn on the image" 30 drawn_arrow
xdotool key ctrl+Return
wait_for "the annotate window hid for the paste" 20 annotate_down
wait_for "the editor received the image" 20 pasted_image 640x400
wait_for "the pasted image was stored" 20 images_are 3
# Save as PNG through the native save dialog, which starts in the pictures
# folder: a bare name typed there is written there, once.
find_dialog() { dialog=$(xdotool search --name '^Save$' 2>/dev/null | head -1); }
dialog_up() { find_dialog && [ -n "$dialog" ] && mapped "$dialog"; }
saved() { [ -s "$T/Pictures/saved.png" ]; }
# answer_dialog NAME: the file chooser takes typing once its name field has
# the focus; NAME replaces what it holds and is confirmed.
answer_dialog() {
  xdotool windowactivate "$dialog" 2>/dev/null || true
  wait_for "the save dialog's name field took the focus for $1" 10 ui focused Save text ""
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  xdotool key Return
}
open_for_annotation
xdotool key ctrl+s
wait_for "the save dialog came up" 20 dialog_up
# The save is under way while the dialog asks: the export buttons show it.
probe disabled "Save PNG" || fail "Save PNG does not show that a save is under way"
answer_dialog saved
wait_for "the annotated image was saved in the pictures folder with .png added" 20 saved
wait_for "Save PNG can be pressed again once the save is done" 20 probe enabled "Save PNG"
[ "$(identify -format '%m %wx%h' "$T/Pictures/saved.png")" = "PNG 640x400" ] || fail "the saved file is no 640x400 PNG"
[ -z "$(find "$T/Pictures" -maxdepth 1 -name '.*.tmp')" ] || fail "a temporary file was left beside the saved one"
# The window keeps its chooser: a second save asks again and writes where the
# user chose this time.
saved_again() { [ -s "$T/saved-again.png" ]; }
annotate_active() { [ "$(active)" = "$annotate" ]; }
xdotool windowactivate "$annotate" 2>/dev/null || true
wait_for "the annotate window has the keyboard after the save" 10 annotate_active
xdotool key ctrl+s
wait_for "the save dialog came up a second time" 20 dialog_up
answer_dialog "$T/saved-again"
wait_for "the second save wrote its own file" 20 saved_again
wait_for "Save PNG can be pressed again after the second save" 20 probe enabled "Save PNG"

# A mosaic over large text on a 3840 x 2160 screenshot, shown at about a
# quarter of its size, leaves nothing finer than its block: blocks of at least
# 14 pixels in the window, and as many picture pixels as that is in the copy.
# min_run FILE X0 Y0 X1 Y1: the shortest run of one colour along the rows and
# columns of that box (each line's first and last runs, cut by the box, aside).
min_run() {
  /usr/bin/python3 - "$@" <<'PY'
import sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
path, x0, y0, x1, y1 = sys.argv[1], *map(int, sys.argv[2:])
pb = GdkPixbuf.Pixbuf.new_from_file(path)
px, n, stride = pb.get_pixels(), pb.get_n_channels(), pb.get_rowstride()
at = lambda x, y: px[y * stride + x * n:y * stride + x * n + 3]
shortest = 1 << 30
lines = [[(x, y) for x in range(x0, x1)] for y in range(y0, y1, 7)]
lines += [[(x, y) for y in range(y0, y1)] for x in range(x0, x1, 7)]
for line in lines:
    runs, run = [], 1
    for a, b in zip(line, line[1:]):
        if at(*a) == at(*b):
            run += 1
        else:
            runs.append(run)
            run = 1
    shortest = min([shortest] + runs[1:])
print(shortest)
PY
}
convert -size 3840x2160 xc:white -fill black -font DejaVu-Sans -pointsize 220 \
  -annotate +420+560 'SECRET 4821-77' -annotate +420+900 'token ab93kq' "$T/big.png"
xclip -selection clipboard -t image/png -i "$T/big.png" -quiet &
pids+=($!)
wait_for "the screenshot became a history row" 30 images_are 4
open_for_annotation
eval "$(xwininfo -id "$annotate" | awk '/Absolute upper-left X/ {print "ax=" $NF}
  /Absolute upper-left Y/ {print "ay=" $NF} /Width:/ {print "aw=" $NF} /Height:/ {print "ah=" $NF}')"
# The picture is fitted to 980 x 551 and centred below the 44 px toolbar.
sx=$((ax + (aw - 980) / 2)) sy=$((ay + 44 + (ah - 44 - 551) / 2))
xdotool key m
xdotool mousemove $((sx + 100)) $((sy + 90)) mousedown 1
for step in 1 2 3 4 5 6; do xdotool mousemove $((sx + 100 + step * 100)) $((sy + 90 + step * 25)); done
xdotool mouseup 1
wait_for "a mosaic was drawn" 10 probe enabled Undo
xdotool key Escape  # deselected: no frame drawn over it
settled_shot "$annotate" mosaic || fail "the annotate window never settled with the mosaic"
run=$(min_run "$T/mosaic.png" $((sx - ax + 130)) $((sy - ay + 120)) $((sx - ax + 670)) $((sy - ay + 220)))
[ "$run" -ge 13 ] || fail "the mosaic leaves structures of $run pixels in the window (see $T/mosaic.png)"
xdotool key ctrl+c
wait_for "the annotate window hid after copying the mosaic" 20 annotate_down
wait_for "the mosaic's copy became a row" 60 images_are 5
xclip -selection clipboard -t image/png -o >"$T/mosaic-copy.png" || fail "the clipboard holds no PNG"
scale() { echo $(($1 * 3840 / 980)); }
run=$(min_run "$T/mosaic-copy.png" "$(scale 130)" "$(scale 120)" "$(scale 670)" "$(scale 220)")
[ "$run" -ge 54 ] || fail "the copied mosaic leaves structures of $run picture pixels, finer than its blocks"
if [ -n "${TAVIK_SHOTS_DIR:-}" ]; then mkdir -p "$TAVIK_SHOTS_DIR" && cp "$T/mosaic.png" "$TAVIK_SHOTS_DIR/"; fi

kill -0 "$tavik_pid" || fail "the program ended"
echo "ok"
