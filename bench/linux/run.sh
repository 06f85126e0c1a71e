#!/usr/bin/env bash
# Runs one benchmark program of this folder inside a private desktop.
set -euo pipefail
exec "$(dirname "$0")/../../tests/desktop/harness.sh" "$@"
