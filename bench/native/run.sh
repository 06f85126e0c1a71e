#!/usr/bin/env bash
# The program's speed and memory with a large history, each figure against a
# floor measured in the same run, on a private desktop:
#   start to tray ready (the bare webview shell, the program empty, the program
#   with ITEMS history items); typing, listing and showing (tavik_speed_bench);
#   idle memory empty and with ITEMS items; CPU over a burst of copies.
#
#   bash bench/native/run.sh [BUILD_DIR] [ROUNDS] [ITEMS] [BURST]
#
# TAVIK_PROGRAM runs another build of the program; TAVIK_BEFORE names an
# earlier build that is measured in the same run, its start-ups interleaved.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
rounds=${2:-20}
items=${3:-10000}
burst=${4:-200}
if [ -z "${TAVIK_DESKTOP_TMP:-}" ]; then
  exec "$here/../../tests/desktop/harness.sh" --screen 1600x1000x24 -- bash "$0" "$build" "$rounds" "$items" "$burst"
fi
T=$TAVIK_DESKTOP_TMP
tavik=${TAVIK_PROGRAM:-$build/src/lib/tavik}
shell_app=$build/tests/shell/tavik-shell-app
export XDG_RUNTIME_DIR=$T/run XDG_CONFIG_HOME=$T/config
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/gtk-3.0"
# A steady caret, so that a change on screen is the program's own.
printf '[Settings]\ngtk-cursor-blink = false\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"

"$build/bench/native/tavik_fill_history" "$T/fixture/app.tavik" "$items" >/dev/null
source "$here/../../tests/shell/tray_bus.sh"

now_ms() { date +%s%3N; }
startup() {  # LABEL PROGRAM FIXTURE|- [ROUND]
  local label=$1 app=$2 fixture=$3 count=${4:-$rounds} r start pid times=()
  for ((r = 0; r < count; r++)); do
    rm -rf "$T/data" "$XDG_RUNTIME_DIR"/*
    mkdir -p "$T/data"
    [ "$fixture" != - ] && cp -r "$fixture" "$T/data/"
    start=$(now_ms)
    XDG_DATA_HOME=$T/data "$app" >"$T/app.out" 2>&1 &
    pid=$!
    for ((n = 0; n < 1000; n++)); do tray_menu_find "$pid" && break; sleep 0.005; done
    times+=($(($(now_ms) - start)))
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  done
  local sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  printf '%-58s median %7s ms  (runs %s)\n' "start to tray ready, $label" "${sorted[$((count / 2))]}" "${times[*]}"
}
programs=("$tavik")
[ -n "${TAVIK_BEFORE:-}" ] && programs=("$TAVIK_BEFORE" "$tavik")
name() { [ "$1" = "${TAVIK_BEFORE:-}" ] && echo "before" || echo "tavik"; }
declare -A runs
for ((r = 0; r < rounds; r++)); do
  runs[shell]+=" $(startup x "$shell_app" - 1 | sed -E 's/.*median +([0-9]+).*/\1/')"
  for p in "${programs[@]}"; do
    runs[$p.empty]+=" $(startup x "$p" - 1 | sed -E 's/.*median +([0-9]+).*/\1/')"
    runs[$p.full]+=" $(startup x "$p" "$T/fixture/app.tavik" 1 | sed -E 's/.*median +([0-9]+).*/\1/')"
  done
done
med() { printf '%s\n' $1 | sort -n | awk '{a[NR]=$1} END {print a[int(NR/2)+1]}'; }
printf '%-58s median %7s ms  (runs%s)\n' "start to tray ready, bare webview shell (floor)" "$(med "${runs[shell]}")" "${runs[shell]}"
for p in "${programs[@]}"; do
  printf '%-58s median %7s ms  (runs%s)\n' "start to tray ready, $(name "$p"), empty history" "$(med "${runs[$p.empty]}")" "${runs[$p.empty]}"
  printf '%-58s median %7s ms  (runs%s)\n' "start to tray ready, $(name "$p"), $items items" "$(med "${runs[$p.full]}")" "${runs[$p.full]}"
done

for p in "${programs[@]}"; do
  echo "== $(name "$p"), empty history"
  rm -rf "$T/data" "$XDG_RUNTIME_DIR"/*
  mkdir -p "$T/data"
  XDG_DATA_HOME=$T/data "$build/bench/native/tavik_speed_bench" "$p" "$build/bench/native/tavik_entry_window" 3 0 |
    grep "idle PSS"
  echo "== $(name "$p"), $items items"
  rm -rf "$T/data" "$XDG_RUNTIME_DIR"/*
  mkdir -p "$T/data"
  cp -r "$T/fixture/app.tavik" "$T/data/"
  XDG_DATA_HOME=$T/data "$build/bench/native/tavik_speed_bench" "$p" "$build/bench/native/tavik_entry_window" "$rounds" "$burst"
done
