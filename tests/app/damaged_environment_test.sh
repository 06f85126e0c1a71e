#!/usr/bin/env bash
# The tavik program where its surroundings fail under it, each a case that
# used to lose the user's copies without a word:
#   - its database deleted while it runs: the next copy is kept in a new
#     database at the path, with a WARN line in the log;
#   - its database on a read-only file system: the launcher shows the notice
#     in its own window from the start;
#   - its data folder full while it runs: the notice comes to the launcher
#     when the first copy cannot be kept;
#   - the X server ends: the reason is on standard error and in the log.
# The read-only and full folders are mounts in a mount namespace of the
# program's own, so nothing outside this test sees them.
#
#   damaged_environment_test.sh <tavik>   (inside tests/desktop/harness.sh)
set -euo pipefail
tavik=$1
python=/usr/bin/python3
probe=$(dirname "${BASH_SOURCE[0]}")/../launcher_desktop/atspi_probe.py
source "$(dirname "${BASH_SOURCE[0]}")/../launcher_desktop/program_lib.sh"
data=$XDG_DATA_HOME/app.tavik
log=$data/logs/tavik.log
mkdir -p "$data"

# Mounts need root, or a user namespace that maps the user to it.
in_own_mounts=(unshare -m)
[ "$(id -u)" -eq 0 ] || in_own_mounts=(unshare -rm)

# Starts the program (with a command in front, such as a mount namespace) and
# waits until it captures.
start_tavik() {
  "$@" "$tavik" >>"$T/tavik.out" 2>>"$T/tavik.err" &
  tavik_pid=$!
  pids+=($tavik_pid)
  wait_for "tavik captures" 30 capturing
}
stop_tavik() {
  kill "$tavik_pid"
  local status=0
  wait "$tavik_pid" || status=$?
  [ "$status" -eq 0 ] || fail "tavik ended with status $status"
}
# Shows the launcher with a second launch and waits for the notice in it.
notice_shows() { "$python" "$probe" status "Recovery notice" "$1"; }
show_launcher_with_notice() {
  timeout 20 "$tavik" >>"$T/second.out" 2>&1 || fail "the second launch did not end cleanly"
  wait_for "the launcher shows the notice \"$1\"" 15 notice_shows "$1"
}

# --- The database deleted while the program runs.
start_tavik
copy_until_stored "before the deletion"
rm "$db"
copy_until_stored "after the deletion"
[ "$(sql "SELECT count(*) FROM clipboard_items")" -eq 1 ] || fail "the new database holds older rows"
grep -qF "[WARN] the history database $db was deleted or replaced while tavik ran; a new empty database was started in its place" \
  "$log" || fail "no WARN line for the deleted database: $(cat "$log")"
stop_tavik

# The two cases below need a mount namespace: where none can be made (inside a
# chroot, or where user namespaces are off) they are left out, and said so.
mount_cases() {
  # --- The database on a read-only file system from the start.
  start_tavik "${in_own_mounts[@]}" sh -c \
    'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && exec "$2"' mounts "$db"
  show_launcher_with_notice "Clipboard history cannot be saved: tavik cannot write its database $db (the file or its file system is read-only)."
  copy_text "while read-only"
  poll 3 stored "while read-only" && fail "a copy was stored in a read-only database"
  kill -0 "$tavik_pid" || fail "tavik is gone"
  stop_tavik

  # --- The data folder full while the program runs: the notice comes with the
  # first copy that cannot be kept.
  rm -rf "$data"
  mkdir -p "$data"
  start_tavik "${in_own_mounts[@]}" sh -c \
    'mount -t tmpfs -o size=400k tavik-full "$1" && exec "$2"' mounts "$data"
  long() { head -c 90000 /dev/zero | tr '\0' "$1"; }
  for letter in a b c d e f g h; do
    copy_text "$(long "$letter")"
    if poll 3 grep -q "No space left on device\|database or disk is full" "$T/tavik.err"; then break; fi
  done
  grep -q "database or disk is full" "$T/tavik.err" || fail "the full folder never refused a copy"
  show_launcher_with_notice "Clipboard history cannot be saved: tavik cannot write its database $db (database or disk is full)."
  stop_tavik
}
if "${in_own_mounts[@]}" true 2>/dev/null; then
  mount_cases
else
  echo "damaged environment: the read-only and full folder cases are left out: no mount namespace can be made here"
fi

# --- The X server ends under the program.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$T/own-display" 2>/dev/null &
own_x=$!
pids+=($own_x)
wait_for "a second X server came up" 10 test -s "$T/own-display"
own_display=":$(head -1 "$T/own-display")"
reason="lost the connection to the X server $own_display: the X server ended or closed the connection"
expect_line "[ERROR] $reason"
# A web process that starts while the server goes finds no display to open.
printf '%s\n' "Gtk-WARNING \*\*: [0-9:.]+: cannot open display: $own_display\$" >>"$TAVIK_DESKTOP_EXPECTED"
: >"$T/tavik.err"
DISPLAY=$own_display start_tavik
kill "$own_x"
ended() { ! kill -0 "$tavik_pid" 2>/dev/null; }
wait_for "tavik ended with its X server" 15 ended
status=0
wait "$tavik_pid" || status=$?
[ "$status" -eq 1 ] || fail "tavik ended with status $status after its X server"
grep -qxF "tavik: $reason; stopping" "$T/tavik.err" || fail "no reason on standard error: $(cat "$T/tavik.err")"
grep -qF "[ERROR] $reason" "$log" || fail "no reason in the log: $(tail -5 "$log")"
echo "damaged environment: all cases passed"
