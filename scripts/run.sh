#!/usr/bin/env bash
# Installs what this machine lacks, builds the program (not the tests) and
# starts it. Arguments are passed to the program (a running instance receives
# them as a launch request).
#
# Without an X display (a headless machine, a plain SSH session) the program
# runs inside a private X server with a window manager and a session bus of its
# own; the script says so and prints how to show the launcher and take a
# screenshot. SIGTERM stops everything it started, as Ctrl+C does.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# Installing may ask sudo for a password on this terminal, so it runs in the
# foreground; a TERM meanwhile takes effect once installing is done, never in
# the middle of a package's installation.
trap 'exit 143' TERM
bash "$top/scripts/deps.sh" --program

# The build runs in a process group of its own, so that a TERM (or Ctrl+C, or
# a closed terminal) stops all of it, not only this script.
build=
stop_build() {
  kill -TERM -- "-$build" 2>/dev/null || true
  wait "$build" 2>/dev/null || true
}
trap 'stop_build; exit 143' TERM
trap 'stop_build; exit 130' INT
trap 'stop_build; exit 129' HUP
setsid bash "$top/scripts/build.sh" --program --no-deps 0<&0 &
build=$!
wait "$build"
trap - TERM INT HUP

program="$top/build-run/src/lib/tavik"
if [ ! -x "$program" ]; then
  echo "run.sh: the build did not produce $program" >&2
  exit 1
fi

# On a display of the user's: the program becomes this process.
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$program" "$@"
fi

echo "No X display here: starting tavik inside a private X server (Xvfb, openbox)."
# The harness becomes this process: a TERM or Ctrl+C stops tavik, the X
# server, the window manager and the bus, as does tavik's own end.
exec bash "$top/tests/desktop/harness.sh" -- bash -c '
  echo "Private display: $DISPLAY"
  echo "tavik starts hidden. Show the launcher (either command again hides it) with"
  echo "  the launch hotkey:   DISPLAY=$DISPLAY xdotool key super+shift+space"
  echo "  or a second launch:  $0"
  echo "then take a screenshot:  DISPLAY=$DISPLAY import -window root /tmp/tavik-screen.png"
  echo "Stop with Ctrl+C or: kill $PPID"
  exec "$0" "$@"
' "$program" "$@"
