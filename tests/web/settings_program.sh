#!/usr/bin/env bash
# Inside the desktop harness: the settings window of the real program. Five
# copies are captured, the settings window is opened from the launcher, its
# clear buttons follow the counts (a sixth copy is made while it is open), the
# text-items limit is lowered to 2 and the deletion confirmed; the four oldest
# rows leave app.db and config.json holds the new limit. Driven through the
# accessibility tree of the real WebKitGTK windows.
#   settings_program.sh <tavik>
set -uo pipefail
tavik=$1
here=$(cd "$(dirname "$0")" && pwd)
tmp=$TAVIK_DESKTOP_TMP
source "$here/../launcher_desktop/program_lib.sh"
config=$XDG_DATA_HOME/app.tavik/config.json
ui() { /usr/bin/python3 "$here/tavik_atspi.py" "$@"; }

has_rows() { [ "$(rows)" = "$1" ]; }
limit_saved() { grep -Eq '"max_text_items": *2\b' "$config" 2>/dev/null; }

"$tavik" >"$tmp/tavik.out" 2>&1 &
pids+=($!)
poll 60 test -f "$db" || fail "the program never opened its store"

# Each copy is a new clipboard owner; copy until the store holds it.
copy_text() {
  local try
  for ((try = 0; try < 12; try++)); do
    printf 'copied text %s' "$1" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
    pids+=($!)
    poll 5 has_rows "$1" && return 0
  done
  fail "copy $1 was never captured (store holds $(rows))"
}
for i in 1 2 3 4 5; do copy_text "$i"; done

# The launcher's Settings button opens the settings window.
"$tavik" >>"$tmp/tavik.out" 2>&1 &
pids+=($!)
ui press tavik push_button Settings 60 || fail "the launcher's Settings button never showed"
ui wait "tavik Settings" push_button History 30 || fail "the settings window did not show its sections"

# The real window draws the panel with the light tokens, centred in its
# transparent margin: the navigation column on --bg-panel, the content on --bg.
settings_xid=$(xdotool search --name '^tavik Settings$' | head -1)
pixel() {
  import -window "$settings_xid" "$tmp/settings.png" 2>/dev/null &&
    convert "$tmp/settings.png" -format "%[pixel:p{$1,$2}]" info: 2>/dev/null
}
drawn() { [ "$(pixel 68 450)" = "srgb(238,240,243)" ] && [ "$(pixel 448 500)" = "srgb(247,248,250)" ]; }
poll 10 drawn || fail "the settings panel is not drawn with the light tokens (nav $(pixel 68 450), content $(pixel 448 500))"

# A press on the navigation column moves the undecorated window with the
# pointer. Under load the window manager now and then takes the move but does
# not follow; like a user, press and drag again then (three gestures at most).
origin() { xwininfo -id "$settings_xid" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {print x "," $NF}'; }
start=$(origin)
moved() { [ "$(origin)" != "$start" ]; }
for ((gesture = 0; gesture < 3; gesture++)); do
  IFS=, read -r wx wy <<<"$start"
  xdotool mousemove $((wx + 100)) $((wy + 450)) mousedown 1
  for ((step = 1; step <= 40; step++)); do
    xdotool mousemove $((wx + 100 + step * 3)) $((wy + 450 + step * 2))
    moved && break
    sleep 0.05
  done
  xdotool mouseup 1
  moved && break
done
moved || fail "dragging the navigation column did not move the settings window (still at $start)"

# Every section draws in the real window, each with its own controls.
ui press "tavik Settings" push_button General 10 || fail "no General section"
poll 10 bash -c "/usr/bin/python3 '$here/tavik_atspi.py' texts 'tavik Settings' | grep -qx Theme" ||
  fail "the General section shows no theme row: $(ui texts "tavik Settings")"
ui press "tavik Settings" push_button Privacy 10 || fail "no Privacy section"
ui wait "tavik Settings" push_button Add 10 || fail "the Privacy section has no Add button"
# Its note tells which names of an application count here: the identifier
# and the name the launcher shows, by an example of each.
note=$(ui table en settings.privacy.note)
shows_note() { ui texts "tavik Settings" | grep -xF "$note" | grep -F org.xfce.mousepad | grep -F '(mousepad)' >/dev/null; }
poll 10 shows_note || fail "the Privacy section does not tell which names count: $(ui texts "tavik Settings")"
ui press "tavik Settings" push_button About 10 || fail "no About section"
poll 10 bash -c "/usr/bin/python3 '$here/tavik_atspi.py' texts 'tavik Settings' | grep -qx Licenses" ||
  fail "the About section shows no licences: $(ui texts "tavik Settings")"

# The page was loaded hidden at start-up, before the copies: the counts are
# read when the window is shown, so clearing the history is offered (for the
# five items), clearing snippets is not; a copy while the window is open
# reaches the clear dialog's count.
dialog_says() { ui texts "tavik Settings" | grep -qx "$1"; }
ui press "tavik Settings" push_button Data 10 || fail "no Data section"
ui wait "tavik Settings" push_button "Clear history" 10 || fail "Clear history is disabled although the store holds $(rows) items"
! ui wait "tavik Settings" push_button "Clear snippets" 0 2>/dev/null || fail "Clear snippets is enabled with no snippet"
ui press "tavik Settings" push_button "Clear history" 10 || fail "Clear history could not be pressed"
ui wait "tavik Settings" dialog "Clear all History" 10 || fail "no clear dialog"
poll 10 dialog_says "Delete 5 items." || fail "the clear dialog does not count 5 items: $(ui texts "tavik Settings")"
copy_text 6
poll 10 dialog_says "Delete 6 items." || fail "the clear dialog did not follow the new copy: $(ui texts "tavik Settings")"
ui press "tavik Settings" push_button Cancel 10 || fail "no Cancel in the clear dialog"
has_rows 6 || fail "Cancel in the clear dialog deleted items"
# The keyboard goes back to the button that opened the dialog.
clear_focused() { ui focused "tavik Settings" push_button "Clear history" 2>/dev/null; }
poll 10 clear_focused || fail "the keyboard did not go back to Clear history when the clear dialog was cancelled"
# The closed dialog left nothing on the screen, and Escape closes it too,
# leaving the window open.
clear_box=$(ui box "tavik Settings" push_button "Clear history")
settled_shot "$settings_xid" before-dialog $clear_box || fail "the settings window never settled"
ui press "tavik Settings" push_button "Clear history" 10 || fail "Clear history could not be pressed again"
ui wait "tavik Settings" dialog "Clear all History" 10 || fail "no clear dialog the second time"
xdotool windowactivate --sync "$settings_xid" key Escape
closed() { ! ui wait "tavik Settings" dialog "Clear all History" 0 2>/dev/null; }
poll 10 closed || fail "Escape did not close the clear dialog"
ui wait "tavik Settings" push_button "Clear history" 5 || fail "Escape hid the settings window with its dialog"
poll 10 clear_focused || fail "the keyboard did not go back to Clear history when Escape closed the clear dialog"
settled_shot "$settings_xid" after-escape $clear_box || fail "the settings window never settled after Escape"
same_shots before-dialog after-escape || fail "the closed clear dialog left pixels behind"
has_rows 6 || fail "Escape in the clear dialog deleted items"
ui press "tavik Settings" push_button History 10 || fail "no History section"
ui type "tavik Settings" entry "Text items" 2 || { ui dump "tavik Settings" >&2; fail "could not type the new limit"; }
ui press "tavik Settings" push_button Save 10 || fail "Save did not become enabled after the limit changed"
ui wait "tavik Settings" dialog "Delete 4 items" 10 || fail "no deletion dialog for the four oldest items"
has_rows 6 || fail "the preview deleted rows before the confirmation"
limit_saved && fail "the limit was saved before the confirmation"
ui press "tavik Settings" push_button "Delete and save" 10 || fail "no Delete and save button"

poll 10 has_rows 2 || fail "the store still holds $(rows) rows"
poll 10 limit_saved || fail "config.json lacks the new limit: $(cat "$config")"
[ "$(sqlite3 "$db" "select group_concat(text_content, '|') from (select text_content from clipboard_items order by created_at desc)")" = \
  'copied text 6|copied text 5' ] || fail "the newest rows were not the ones kept"
gone() { ! ui wait "tavik Settings" push_button Save 0 2>/dev/null; }
poll 10 gone || fail "the settings window stayed open after the save"

# A launch hotkey recorded from real key presses with Super is one the program
# registers: after saving it, that combination opens the launcher.
launcher_up() { ui wait tavik push_button Settings 0 2>/dev/null; }
"$tavik" >>"$tmp/tavik.out" 2>&1 &
pids+=($!)
ui press tavik push_button Settings 60 || fail "the launcher did not show a second time"
ui press "tavik Settings" push_button Shortcuts 30 || fail "no Shortcuts section"
# The stored default, Cmd+Shift+Space, is shown with this desktop's name of the key.
shown=$(ui value "tavik Settings" entry "Launch shortcut keys")
[ "$shown" = "Super+Shift+Space" ] || fail "the launch hotkey shows as \"$shown\""
ui focus "tavik Settings" entry "Launch shortcut keys" || fail "could not focus the hotkey field"
xdotool key Return
recording() { [ "$(ui value "tavik Settings" entry "Launch shortcut keys")" = "Press keys..." ]; }
poll 10 recording || fail "Enter did not start recording"
xdotool key super+shift+k
recorded=$(ui value "tavik Settings" entry "Launch shortcut keys")
[ "$recorded" = "Shift+Super+K" ] || fail "recorded \"$recorded\" for Super+Shift+K"
ui press "tavik Settings" push_button Save 10 || fail "Save did not become enabled for the new hotkey"
poll 10 gone || fail "the settings window stayed open after saving the hotkey"
hotkey_saved() { grep -q '"launch_hotkey": *"Shift+Super+K"' "$config"; }
poll 10 hotkey_saved || fail "config.json lacks the recorded hotkey: $(cat "$config")"
launcher_up && fail "the launcher is up before the hotkey was pressed"
xdotool key super+shift+k
poll 10 launcher_up || fail "the recorded hotkey did not open the launcher"
echo "settings_program: ok"
