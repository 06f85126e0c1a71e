#!/usr/bin/env bash
# Runs one command inside a private desktop: its own X server on a free display,
# the openbox window manager and a session bus of its own. The command sees
# DISPLAY and DBUS_SESSION_BUS_ADDRESS (and TAVIK_DESKTOP_TMP, a scratch folder
# removed afterwards unless TAVIK_DESKTOP_KEEP is set, as when looking at a
# failure's screenshots); its exit status is the harness's. Everything the harness
# starts is stopped by process id when it ends, however it ends.
#
#   harness.sh [--screen WIDTHxHEIGHTxDEPTH] [--no-wm] [--] command [args...]
set -euo pipefail

screen=${TAVIK_DESKTOP_SCREEN:-1280x800x24}
with_wm=1
while [ $# -gt 0 ]; do
  case "$1" in
    --screen) screen=$2; shift 2 ;;
    --no-wm) with_wm=0; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: harness.sh [--screen WxHxD] [--no-wm] [--] command [args...]" >&2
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
export GDK_BACKEND=x11
unset WAYLAND_DISPLAY

# The command runs in the background, so that a TERM to the harness stops it
# and the rest at once rather than once it has ended by itself; it keeps the
# harness's standard input and the default reaction to Ctrl+C, which bash
# would take from a background command.
env --default-signal=INT,QUIT "$@" 0<&0 &
pids+=($!)
status=0
wait "$!" || status=$?
exit "$status"
