#!/usr/bin/env bash
# Runs one command inside a private desktop: its own X server on a free display,
# the openbox window manager and a session bus of its own. The command sees
# DISPLAY and DBUS_SESSION_BUS_ADDRESS (and TAVIK_DESKTOP_TMP, a scratch folder
# removed afterwards unless TAVIK_DESKTOP_KEEP is set, as when looking at a
# failure's screenshots); its exit status is the harness's. Everything the harness
# starts is stopped by process id when it ends, however it ends.
#
# A run also fails when a program wrote a line it was not expected to: a
# toolkit's critical or warning (GLib's "CRITICAL **", "WARNING **" or
# "ERROR **" lines, from GTK, GDK, GLib, ATK and the rest) on the command's
# standard error or in any "*.err" file of the scratch folder (where the
# scripts keep the program's), or an "[ERROR]" line in a program log
# (app.tavik/logs/tavik.log) anywhere in it. A test names the lines it expects
# as extended regular expressions: with --expect (or EXPECT in
# desktop_test.cmake), or one a line in the file TAVIK_DESKTOP_EXPECTED, for
# a case that knows only while it runs.
#
#   harness.sh [--screen WIDTHxHEIGHTxDEPTH] [--no-wm] [--expect ERE]... [--] command [args...]
set -euo pipefail

screen=${TAVIK_DESKTOP_SCREEN:-1280x800x24}
with_wm=1
expected=()
while [ $# -gt 0 ]; do
  case "$1" in
    --screen) screen=$2; shift 2 ;;
    --no-wm) with_wm=0; shift ;;
    --expect) expected+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: harness.sh [--screen WxHxD] [--no-wm] [--expect ERE]... [--] command [args...]" >&2
  exit 2
fi

T=$(mktemp -d "${TMPDIR:-/tmp}/tavik-desktop.XXXXXX")
pids=()

stop_all() {
  local i pid n
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for ((n = 0; n < 50; n++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
  if [ -n "${TAVIK_DESKTOP_KEEP:-}" ]; then
    echo "harness: the scratch folder is kept in $T" >&2
  else
    rm -rf "$T"
  fi
}
trap stop_all EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# wait_for DESCRIPTION SECONDS COMMAND...: polls COMMAND every 50 ms.
wait_for() {
  local what=$1 limit=$2 n
  shift 2
  for ((n = 0; n < limit * 20; n++)); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  echo "harness: $what did not come up within ${limit}s" >&2
  return 1
}

alive() { kill -0 "$1" 2>/dev/null; }
nonempty() { [ -s "$1" ]; }

# X server: it picks a free display itself and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset +extension RANDR \
  3>"$T/display" 2>"$T/xvfb.log" &
pids+=($!)
wait_for "Xvfb" 10 nonempty "$T/display" || { cat "$T/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$T/display")"

# Session bus, so that GIO does not start one of its own that outlives the run.
dbus-daemon --session --nofork --nopidfile --address="unix:path=$T/bus" \
  --print-address=4 4>"$T/bus.addr" 2>"$T/dbus.log" &
pids+=($!)
wait_for "the session bus" 10 nonempty "$T/bus.addr" || { cat "$T/dbus.log" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS="unix:path=$T/bus"

if [ "$with_wm" = 1 ]; then
  openbox --sm-disable >"$T/openbox.log" 2>&1 &
  pids+=($!)
  wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  wait_for "openbox" 10 wm_ready || { cat "$T/openbox.log" >&2; exit 1; }
fi

export TAVIK_DESKTOP_TMP="$T"
export TAVIK_DESKTOP_EXPECTED="$T/expected-lines"
export GDK_BACKEND=x11
unset WAYLAND_DISPLAY
printf '%s\n' "${expected[@]}" >"$TAVIK_DESKTOP_EXPECTED"

# The lines no program may write unasked, as "file:line" on standard output.
toolkit_line='(CRITICAL|WARNING|ERROR) \*\*'
log_error_line='^[0-9]+ \[ERROR\] '
unexpected_lines() {
  local f
  while IFS= read -r -d '' f; do
    grep -HnE -- "$toolkit_line" "$f" || true
  done < <(find "$T" -name '*.err' -type f -print0)
  while IFS= read -r -d '' f; do
    grep -HnE -- "$log_error_line" "$f" || true
  done < <(find "$T" -path '*/app.tavik/logs/tavik.log*' -type f -print0)
}

# The command runs in the background, so that a TERM to the harness stops it
# and the rest at once rather than once it has ended by itself; it keeps the
# harness's standard input and the default reaction to Ctrl+C, which bash
# would take from a background command. Its standard error still reaches the
# caller; a copy is read afterwards, complete once tee has ended (a process
# the command left behind may hold it open: it is not waited for long).
exec {copy}> >(tee "$T/command.err" >&2)
tee_pid=$!
env --default-signal=INT,QUIT "$@" 0<&0 2>&"$copy" &
pids+=($!)
status=0
wait "$!" || status=$?
exec {copy}>&-
wait_for "the copy of the command's standard error" 5 bash -c "! kill -0 $tee_pid 2>/dev/null" || true

found=$(unexpected_lines | grep -vEf <(grep -v '^$' "$TAVIK_DESKTOP_EXPECTED" || true) || true)
if [ -n "$found" ]; then
  echo "harness: programs wrote lines that the test did not expect:" >&2
  printf '%s\n' "$found" | sed "s|^$T/||" | head -40 >&2
  [ "$status" = 0 ] && status=1
fi
exit "$status"
