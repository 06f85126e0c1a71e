#!/usr/bin/env bash
# Builds tavik and runs every test: the C++ suites, the desktop tests under a
# private X server, and the front end's tests, all through ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh"
cd "$top/build"
ctest --output-on-failure --no-tests=error -j"$(nproc)" --timeout 600 "$@"
