#!/usr/bin/env bash
# Installs what this machine lacks, builds tavik and starts it. Arguments are
# passed to the program (a running instance receives them as a launch request).
#
# Without an X display (a headless machine, a plain SSH session) the program
# runs inside a private X server with a window manager and a session bus of its
# own; the script says so and prints the command that takes a screenshot.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

bash "$top/scripts/build.sh"
program="$top/build/src/lib/tavik"
if [ ! -x "$program" ]; then
  echo "run.sh: the build did not produce $program" >&2
  exit 1
fi

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$program" "$@"
fi

echo "No X display here: starting tavik inside a private X server (Xvfb, openbox)."
# The harness stops the X server, the window manager and the bus when tavik ends.
exec bash "$top/tests/desktop/harness.sh" -- bash -c '
  echo "Private display: $DISPLAY"
  echo "Take a screenshot with:  DISPLAY=$DISPLAY import -window root /tmp/tavik-screen.png"
  echo "Show the launcher with:  DISPLAY=$DISPLAY $0 (a second launch toggles it)"
  echo "Stop with Ctrl+C."
  exec "$0" "$@"
' "$program" "$@"
