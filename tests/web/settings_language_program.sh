#!/usr/bin/env bash
# Inside the desktop harness: a message the real settings window already shows
# follows a change of its language. The program starts with Japanese settings;
# a text-items limit of 0 is refused on Save, and the footer says so in
# Japanese; Reset to defaults brings the system language (English here) and
# leaves the refusal shown, now in English. Driven through the accessibility
# tree of the real WebKitGTK windows.
#   settings_language_program.sh <tavik>
set -uo pipefail
tavik=$1
here=$(cd "$(dirname "$0")" && pwd)
tmp=$TAVIK_DESKTOP_TMP
source "$here/../launcher_desktop/program_lib.sh"
ui() { /usr/bin/python3 "$here/tavik_atspi.py" "$@"; }

mkdir -p -m 700 "$XDG_DATA_HOME/app.tavik"
printf '{"language": "ja"}\n' >"$XDG_DATA_HOME/app.tavik/config.json"
chmod 600 "$XDG_DATA_HOME/app.tavik/config.json"

"$tavik" >"$tmp/tavik.out" 2>&1 &
pids+=($!)
poll 60 test -f "$db" || fail "the program never opened its store"
"$tavik" >>"$tmp/tavik.out" 2>&1 &
pids+=($!)
ui press tavik push_button "設定" 60 || fail "the launcher's Japanese Settings button never showed"
ui press "tavik Settings" push_button "履歴" 30 || fail "the settings window did not show its Japanese sections"
ui type "tavik Settings" entry "テキスト項目" 0 || { ui dump "tavik Settings" >&2; fail "could not type the limit"; }
ui press "tavik Settings" push_button "保存" 10 || fail "Save did not become enabled after the limit changed"

footer_says() { ui texts "tavik Settings" | grep -q "^$1"; }
poll 10 footer_says "設定を保存できませんでした: " ||
  fail "the refused save is not shown in Japanese: $(ui texts "tavik Settings")"
ui press "tavik Settings" push_button "初期設定に戻す" 10 || fail "no Reset to defaults button"
ui wait "tavik Settings" push_button "Reset to defaults" 10 || fail "the window did not turn to English after the reset"
poll 10 footer_says "Could not save settings: " ||
  fail "the refusal shown before the reset kept its language: $(ui texts "tavik Settings")"
echo "settings_language_program: ok"
