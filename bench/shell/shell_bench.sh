#!/usr/bin/env bash
# Figures of the webview shell, measured inside a private desktop (run through
# tests/desktop/harness.sh; see README in this folder):
#   start-up: exec until the tray menu answers on the session bus (median of runs)
#   memory:   proportional set size of the program and all its processes with
#             its three windows created and idle
#   shell_bench.sh RUNS PROGRAM...
set -euo pipefail
runs=$1
shift
T=$TAVIK_DESKTOP_TMP
export XDG_RUNTIME_DIR=$T/run XDG_DATA_HOME=$T/data XDG_CONFIG_HOME=$T/config
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

now_ms() { date +%s%3N; }
descendants() {  # the process and everything below it
  local pid=$1 child
  echo "$pid"
  for child in $(ps -o pid= --ppid "$pid"); do descendants "$child"; done
}
pss_kb() {
  local total=0 p v
  for p in $(descendants "$1"); do
    v=$(awk '/^Pss:/{print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}
source "$(dirname "$0")/../../tests/shell/tray_bus.sh"

for app in "$@"; do
  echo "== $(basename "$app")"
  startups=()
  for ((r = 0; r < runs; r++)); do
    start=$(now_ms)
    "$app" >"$T/app.out" 2>&1 &
    pid=$!
    for ((n = 0; n < 600; n++)); do tray_menu_find "$pid" && break; sleep 0.01; done
    startups+=($(($(now_ms) - start)))
    [ "${BENCH_VERBOSE:-0}" = 1 ] && echo "run $r: $(cat "$T/app.out" | grep -v Spi | tr "\n" " ")"
    self=$(awk '/^tray-ready/{print $2}' "$T/app.out" || true)
    if [ "$r" -eq $((runs - 1)) ]; then
      # Idle: wait until the pages have loaded and memory settles (bounded).
      prev=0 steady=0
      for ((n = 0; n < 60 && steady < 4; n++)); do
        sleep 0.5
        cur=$(pss_kb "$pid")
        if [ "$prev" -gt 0 ] && [ $((cur > prev ? cur - prev : prev - cur)) -lt $((prev / 200)) ]; then
          steady=$((steady + 1))
        else
          steady=0
        fi
        prev=$cur
      done
      echo "processes:"
      for p in $(descendants "$pid"); do
        printf '  %-28s %8s kB\n' "$(cat /proc/$p/comm)" "$(awk '/^Pss:/{print $2}' /proc/$p/smaps_rollup)"
      done
      echo "pss_total_kb $(pss_kb "$pid")"
    fi
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    rm -rf "$XDG_RUNTIME_DIR"/*
  done
  sorted=($(printf '%s\n' "${startups[@]}" | sort -n))
  echo "startup_to_tray_ms runs=${startups[*]} median=${sorted[$((runs / 2))]} ${self:+(its own count at tray creation: $self ms)}"
done
