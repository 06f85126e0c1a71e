#!/usr/bin/env bash
# Configures and builds tavik, after scripts/deps.sh has installed what the
# machine lacks:
#   build.sh            everything, tests and benchmarks too, into build/, with
#                       compiler warnings as errors (scripts/test.sh);
#   build.sh --program  the program alone into build-run/, warnings left
#                       warnings (scripts/run.sh).
# --no-deps skips scripts/deps.sh, for a caller that has just run it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/node-path.sh"

program=0
deps=1
for arg in "$@"; do
  case "$arg" in
    --program) program=1 ;;
    --no-deps) deps=0 ;;
    *) echo "usage: build.sh [--program] [--no-deps]" >&2; exit 2 ;;
  esac
done

if [ "$program" = 1 ]; then
  [ "$deps" = 0 ] || bash "$top/scripts/deps.sh" --program
  cmake -S "$top" -B "$top/build-run" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVIK_TESTS=OFF -DTAVIK_WERROR=OFF >/dev/null
  cmake --build "$top/build-run" -j"$(nproc)" --target tavik
else
  [ "$deps" = 0 ] || bash "$top/scripts/deps.sh"
  cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVIK_TESTS=ON -DTAVIK_WERROR=ON >/dev/null
  cmake --build "$top/build" -j"$(nproc)"
fi
