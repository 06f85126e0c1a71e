#!/usr/bin/env bash
# The tavik program against hostile clipboard owners and damaged files, with
# the file-creation mask wide open:
#   - settings that are a FIFO end start-up at once with the read error;
#   - image bombs offered on the clipboard (a valid PNG of one 20,000,000-pixel
#     row among them): tavik stays alive, its peak memory stays bounded,
#     nothing is stored and the next copy is;
#   - a crowded single-instance socket in an open runtime folder: a second
#     launch toggles the launcher or ends with a message, never a second instance;
#   - a launch with another runtime folder on the same data folder ends with a message;
#   - kill -9 in the middle of image writes, then a start: nothing left behind;
#   - a start through a symlink to the data folder keeps every image file;
#   - every file and folder kept is the user's alone.
#
#   hostile_program_test.sh <tavik> <tavik-clip-owner>   (inside tests/desktop/harness.sh)
set -euo pipefail
tavik=$1
owner=$2
python=/usr/bin/python3
umask 000
source "$(dirname "${BASH_SOURCE[0]}")/../launcher_desktop/program_lib.sh"
mkdir -p "$XDG_RUNTIME_DIR/app.tavik"
# An open runtime folder, as some sessions leave it.
chmod 755 "$XDG_RUNTIME_DIR" "$XDG_RUNTIME_DIR/app.tavik"
data=$XDG_DATA_HOME/app.tavik

sql() { sqlite3 -cmd ".timeout 5000" "$db" "$1"; }
status_kb() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }

stored() { [ "$(sql "SELECT count(*) FROM clipboard_items WHERE text_content = '$1'")" -ge 1 ]; }

tavik_pid=
start_tavik() {
  "$tavik" >>"$T/tavik.out" 2>>"$T/tavik.err" &
  tavik_pid=$!
  pids+=($tavik_pid)
  poll 30 test -f "$db" || fail "tavik did not open its store"
  copy_until_stored "ready"
}
alive() { kill -0 "$tavik_pid" 2>/dev/null; }
# The tavik processes of this desktop (other runs may share the machine).
our_instances() {
  local p n=0
  for p in $(pgrep -x tavik || true); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "XDG_DATA_HOME=$XDG_DATA_HOME" &&
      n=$((n + 1))
  done
  echo "$n"
}

# --- Settings that are a FIFO: the read error at once, not a start that waits for ever.
mkdir -p "$T/fifo/app.tavik"
mkfifo "$T/fifo/app.tavik/config.json"
expect_line "[ERROR] failed to read config file $T/fifo/app.tavik/config.json: not a regular file"
status=0
started=$(date +%s%N)
XDG_DATA_HOME=$T/fifo timeout 20 "$tavik" >"$T/fifo.out" 2>&1 || status=$?
echo "FIFO settings: start-up ended with status $status after $((($(date +%s%N) - started) / 1000000)) ms"
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "FIFO settings: exit status $status"
grep -q "failed to load config: failed to read config file $T/fifo/app.tavik/config.json: not a regular file" \
  "$T/fifo.out" || fail "FIFO settings: $(cat "$T/fifo.out")"
grep -q ' \[ERROR\] failed to read config file' "$T/fifo/app.tavik/logs/tavik.log" ||
  fail "FIFO settings: no ERROR line"

start_tavik

# --- Image bombs on the clipboard.
for kind in png-bomb png-wide-row tiff-bomb tiff-without-data; do
  echo 5 >"/proc/$tavik_pid/clear_refs"
  base=$(status_kb "$tavik_pid" VmRSS)
  "$owner" --hostile-image "$kind" >"$T/owner.out" 2>&1 &
  owner_pid=$!
  pids+=($owner_pid)
  poll 10 grep -q '^served' "$T/owner.out" || fail "$kind: never read: $(cat "$T/owner.out")"
  copy_until_stored "after $kind"
  alive || fail "$kind: tavik is gone"
  peak=$(status_kb "$tavik_pid" VmHWM)
  echo "$kind: peak memory +$(((peak - base) / 1024)) MiB over $((base / 1024)) MiB"
  [ $((peak - base)) -lt $((128 * 1024)) ] || fail "$kind: peak +$(((peak - base) / 1024)) MiB"
  [ "$(sql "SELECT count(*) FROM clipboard_items WHERE kind = 'image'")" -eq 0 ] ||
    fail "$kind: an image was stored"
  kill "$owner_pid" 2>/dev/null || true
done

# --- A crowded socket: eight silent peers of the same user hold connections.
sock=$XDG_RUNTIME_DIR/app.tavik/instance.sock
[ -S "$sock" ] || fail "no instance socket in the runtime folder"
[ "$(stat -c %a "$XDG_RUNTIME_DIR/app.tavik")" = 700 ] || fail "runtime folder left open"
"$python" -c '
import socket, sys, time
held = []
for _ in range(8):
    s = socket.socket(socket.AF_UNIX)
    s.connect(sys.argv[1])
    held.append(s)
print("held", flush=True)
time.sleep(120)
' "$sock" >"$T/crowd.out" 2>&1 &
crowd_pid=$!
pids+=($crowd_pid)
poll 10 grep -q held "$T/crowd.out" || fail "the crowd did not connect"
status=0
started=$(date +%s%N)
timeout 30 "$tavik" --second >"$T/second.out" 2>&1 || status=$?
echo "crowded socket: the second launch ended with status $status after $((($(date +%s%N) - started) / 1000000)) ms"
visible() { xdotool search --onlyvisible --pid "$tavik_pid" --name '^tavik$' >/dev/null 2>&1; }
if [ "$status" -eq 0 ]; then
  poll 10 visible || fail "the second launch ended but the launcher did not show"
else
  grep -q "already running but does not answer" "$T/second.out" ||
    fail "the second launch failed unclearly ($status): $(cat "$T/second.out")"
fi
[ "$(our_instances)" -eq 1 ] || fail "$(our_instances) instances after the second launch"
alive || fail "the running instance is gone"
kill "$crowd_pid"

# --- Another runtime folder, the same data folder: refused with a message, never a second instance.
mkdir -m 700 -p "$T/run2"
expect_line "[ERROR] another tavik is already running with the data folder $data; not starting a second one"
status=0
XDG_RUNTIME_DIR=$T/run2 timeout 30 "$tavik" >"$T/other-runtime.out" 2>&1 || status=$?
echo "another runtime folder: the launch ended with status $status"
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "another runtime folder: exit status $status"
grep -qF "another tavik is already running with the data folder $data; not starting a second one" \
  "$T/other-runtime.out" || fail "another runtime folder: $(cat "$T/other-runtime.out")"
[ "$(our_instances)" -eq 1 ] || fail "$(our_instances) instances after a launch with another runtime folder"
# Refused before the toolkit starts: without a display the answer is the same.
status=0
XDG_RUNTIME_DIR=$T/run2 DISPLAY= timeout 30 "$tavik" >"$T/other-runtime-bare.out" 2>&1 || status=$?
[ "$status" -eq 1 ] &&
  grep -qF "another tavik is already running with the data folder $data; not starting a second one" \
    "$T/other-runtime-bare.out" ||
  fail "another runtime folder, no display ($status): $(cat "$T/other-runtime-bare.out")"
alive || fail "the running instance is gone after a launch with another runtime folder"
# Hide the launcher again.
timeout 30 "$tavik" >/dev/null 2>&1 || true
poll 10 bash -c "! xdotool search --onlyvisible --pid $tavik_pid --name '^tavik\$' >/dev/null 2>&1" || true

# --- kill -9 timed to the image writes, then a start: nothing left behind.
watch_and_kill() {  # watch_and_kill DIR MASK SUFFIX PID: kills PID at the first such event
  "$python" -c '
import ctypes, os, signal, struct, sys
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init()
if libc.inotify_add_watch(fd, sys.argv[1].encode(), int(sys.argv[2])) < 0:
    sys.exit("cannot watch " + sys.argv[1])
print("watching", flush=True)
while True:
    buf = os.read(fd, 65536)
    i = 0
    while i < len(buf):
        wd, mask, cookie, length = struct.unpack_from("iIII", buf, i)
        name = buf[i + 16:i + 16 + length].rstrip(b"\0").decode()
        i += 16 + length
        if name.endswith(sys.argv[3]):
            os.kill(int(sys.argv[4]), signal.SIGKILL)
            print("killed at", name, flush=True)
            sys.exit(0)
' "$@"
}
leftovers() {
  local f
  for f in "$data"/images/original/* "$data"/images/thumb/*; do
    [ -e "$f" ] || continue
    case "$f" in *.tmp) echo "$f"; continue ;; esac
    [ "$(sql "SELECT count(*) FROM clipboard_items WHERE image_path = '$f' OR thumbnail_path = '$f'")" -ge 1 ] ||
      echo "$f"
  done
}
IN_MOVED_TO=128 IN_CREATE=256
n=0
for moment in "original/ $IN_CREATE .tmp" "original/ $IN_MOVED_TO .png" "thumb/ $IN_CREATE .tmp"; do
  read -r dir mask suffix <<<"$moment"
  n=$((n + 1))
  watch_and_kill "$data/images/$dir" "$mask" "$suffix" "$tavik_pid" >"$T/watch.out" 2>&1 &
  watch_pid=$!
  pids+=($watch_pid)
  poll 10 grep -q watching "$T/watch.out" || fail "no watch on $dir: $(cat "$T/watch.out")"
  convert -seed "$n" -size 1200x1200 xc: +noise Random "$T/noise$n.png"
  [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null || true
  xclip -selection clipboard -t image/png -i -quiet "$T/noise$n.png" >/dev/null 2>&1 &
  clip_pid=$!
  pids+=($clip_pid)
  poll 30 grep -q killed "$T/watch.out" || fail "the image was never written ($moment)"
  poll 10 bash -c "! kill -0 $tavik_pid 2>/dev/null" || fail "tavik outlived kill -9"
  echo "$moment: $(cat "$T/watch.out" | tail -1); before the start: $(leftovers | wc -l) leftovers"
  start_tavik
  left=$(leftovers)
  [ -z "$left" ] || fail "left behind after $moment: $left"
done

# --- A whole image capture, then the modes of everything kept.
convert -size 40x30 xc:'#336699' "$T/small.png"
[ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null || true
xclip -selection clipboard -t image/png -i -quiet "$T/small.png" >/dev/null 2>&1 &
clip_pid=$!
pids+=($clip_pid)
has_image() { [ "$(sql "SELECT count(*) FROM clipboard_items WHERE kind = 'image'")" -ge 1 ]; }
poll 20 has_image || fail "the small image was not stored"
check_mode() {  # check_mode MODE PATH...
  local mode=$1 p
  shift
  for p in "$@"; do
    [ -e "$p" ] || fail "missing $p"
    [ "$(stat -c %a "$p")" = "$mode" ] || fail "$p has mode $(stat -c %a "$p"), not $mode"
  done
}
check_mode 700 "$data" "$data/images" "$data/images/original" "$data/images/thumb" \
  "$XDG_RUNTIME_DIR/app.tavik"
check_mode 600 "$db" "$db-wal" "$db-shm" "$data/config.json" "$data/instance.lock" "$data"/images/original/*.png \
  "$data"/images/thumb/*.webp "$XDG_RUNTIME_DIR"/app.tavik/*.png
if [ -d "$data/logs" ]; then
  check_mode 700 "$data/logs"
  check_mode 600 "$data"/logs/*
fi

# The end of the session ends the program in order.
stop_tavik() {
  kill -TERM "$tavik_pid"
  status=0
  wait "$tavik_pid" || status=$?
  [ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
}
stop_tavik

# --- The same data folder reached through a symlink: every image file stays.
image_files() { ls "$data"/images/original/*.png "$data"/images/thumb/*.webp 2>/dev/null | wc -l; }
before=$(image_files)
[ "$before" -ge 2 ] || fail "no image files to keep ($before)"
ln -s "$XDG_DATA_HOME" "$T/linked"
XDG_DATA_HOME=$T/linked start_tavik
[ "$(image_files)" -eq "$before" ] || fail "a start through a symlink left $(image_files) of $before image files"
echo "symlinked data folder: $before image files kept"
stop_tavik
echo "hostile program: ok"
