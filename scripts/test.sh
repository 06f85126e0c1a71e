#!/usr/bin/env bash
# Builds tavik with its tests and benchmarks (compiler warnings are errors) and
# runs every test: the C++ suites, the desktop tests under a private X server,
# and the front end's tests, all through ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/node-path.sh"
bash "$top/scripts/build.sh"
cd "$top/build"

# Each desktop test runs its own X server, window manager and often a web
# process; they wait on real window-manager round trips, so they get a few
# cores of their own instead of competing with every other suite at once.
status=0
ctest --output-on-failure --no-tests=error -j"$(nproc)" --timeout 600 -LE desktop "$@" || status=$?
desktop_jobs=$(( $(nproc) / 3 ))
[ "$desktop_jobs" -ge 2 ] || desktop_jobs=2
ctest --output-on-failure --no-tests=error -j"$desktop_jobs" --timeout 600 -L desktop "$@" || status=$?

# The capture and desktop tests again under AddressSanitizer and
# ThreadSanitizer, in build folders of their own with only what they need.
bash "$top/scripts/sanitize.sh" || status=$?
exit "$status"
