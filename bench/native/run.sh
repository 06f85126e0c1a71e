#!/usr/bin/env bash
# The program's speed and memory as its user meets them, each figure beside a
# floor measured in the same run, on a private desktop with the desktop's
# default settings (the caret blinks), changes looked for over the whole
# window, in both kinds of X11 desktop: without a compositing manager and with
# one (xcompmgr; on a machine without a GPU it composites in software):
#   start to tray ready (the bare webview shell, the program empty, the program
#   with ITEMS history items);
#   floors: a key into a plain GTK entry, and into a bare WebKitGTK page of the
#   launcher's size in both of WebKit's rendering modes (with its idle CPU);
#   the program with an empty history, 40 items, ITEMS items and 20 texts of
#   1,000,000 characters: first show after start, later shows, hotkey to
#   settled, keys, idle CPU while shown, memory (tavik_speed_bench program);
#   a copied 3840 x 2160 image: large preview and annotate's Save PNG.
#
#   bash bench/native/run.sh [BUILD_DIR] [ROUNDS] [ITEMS] [BURST]
#
# TAVIK_PROGRAM runs another build of the program; TAVIK_BEFORE names an
# earlier build that is measured in the same run, interleaved with it.
# TAVIK_BENCH_DESKTOPS picks the desktop kinds ("plain xcompmgr" by default).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
rounds=${2:-10}
items=${3:-10000}
burst=${4:-200}
if [ -z "${TAVIK_DESKTOP_TMP:-}" ]; then
  status=0
  for kind in ${TAVIK_BENCH_DESKTOPS:-plain xcompmgr}; do
    case "$kind" in
      plain) echo "=== desktop: openbox, no compositing manager" ;;
      xcompmgr) echo "=== desktop: openbox with xcompmgr" ;;
      *) echo "unknown desktop kind $kind" >&2; exit 2 ;;
    esac
    TAVIK_BENCH_DESKTOP=$kind "$here/../../tests/desktop/harness.sh" --screen 1600x1000x24 -- \
      bash "$0" "$build" "$rounds" "$items" "$burst" || status=$?
  done
  exit "$status"
fi
T=$TAVIK_DESKTOP_TMP
if [ "${TAVIK_BENCH_DESKTOP:-plain}" = xcompmgr ]; then
  xcompmgr 2>/dev/null &
  compositor=$!
  trap 'kill "$compositor" 2>/dev/null || true' EXIT
  composited() {
    /usr/bin/python3 -c 'import gi; gi.require_version("Gdk", "3.0"); from gi.repository import Gdk
import sys; sys.exit(0 if Gdk.Screen.get_default().is_composited() else 1)' 2>/dev/null
  }
  for ((n = 0; n < 100; n++)); do composited && break; sleep 0.05; done
  composited || { echo "xcompmgr did not take the screen" >&2; exit 1; }
fi
tavik=${TAVIK_PROGRAM:-$build/src/lib/tavik}
shell_app=$build/tests/shell/tavik-shell-app
bench=$build/bench/native
export XDG_RUNTIME_DIR=$T/run XDG_CONFIG_HOME=$T/config
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"

"$bench/tavik_fill_history" "$T/fixture/app.tavik" "$items" >/dev/null
"$bench/tavik_fill_history" "$T/fixture40/app.tavik" 40 >/dev/null
"$bench/tavik_fill_history" "$T/fixture-huge/app.tavik" 20 1000000 >/dev/null
convert -size 3840x2160 gradient:steelblue-khaki -swirl 300 -depth 8 -fill white -pointsize 80 \
  -draw "text 200,300 'a screenshot of 3840 x 2160'" "PNG24:$T/screenshot.png"
source "$here/../../tests/shell/tray_bus.sh"

now_ms() { date +%s%3N; }
fresh_data() {  # FIXTURE|-
  rm -rf "$T/data" "$XDG_RUNTIME_DIR"/*
  mkdir -p "$T/data"
  [ "$1" != - ] && cp -r "$1" "$T/data/"
  return 0
}
startup() {  # PROGRAM FIXTURE|-: one start, in ms
  local app=$1 fixture=$2 start pid n
  fresh_data "$fixture"
  start=$(now_ms)
  XDG_DATA_HOME=$T/data "$app" >"$T/app.out" 2>&1 &
  pid=$!
  for ((n = 0; n < 1000; n++)); do tray_menu_find "$pid" && break; sleep 0.005; done
  echo $(($(now_ms) - start))
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
programs=("$tavik")
[ -n "${TAVIK_BEFORE:-}" ] && programs=("$TAVIK_BEFORE" "$tavik")
name() { [ "$1" = "${TAVIK_BEFORE:-}" ] && echo "before" || echo "tavik"; }
declare -A runs
for ((r = 0; r < rounds; r++)); do
  runs[shell]+=" $(startup "$shell_app" -)"
  for p in "${programs[@]}"; do
    runs[$p.empty]+=" $(startup "$p" -)"
    runs[$p.full]+=" $(startup "$p" "$T/fixture/app.tavik")"
  done
done
med() { printf '%s\n' $1 | sort -n | awk '{a[NR]=$1} END {print a[int(NR/2)+1]}'; }
printf '%-64s median %7s ms  (runs%s)\n' "start to tray ready, bare webview shell (floor)" "$(med "${runs[shell]}")" "${runs[shell]}"
for p in "${programs[@]}"; do
  printf '%-64s median %7s ms  (runs%s)\n' "start to tray ready, $(name "$p"), empty history" "$(med "${runs[$p.empty]}")" "${runs[$p.empty]}"
  printf '%-64s median %7s ms  (runs%s)\n' "start to tray ready, $(name "$p"), $items items" "$(med "${runs[$p.full]}")" "${runs[$p.full]}"
done

echo "== floors"
"$bench/tavik_speed_bench" entry "$bench/tavik_entry_window" "$rounds"
for mode in composited cpu; do
  "$bench/tavik_speed_bench" page "$bench/tavik_bare_page" "$mode" "$rounds"
done

program() {  # PROGRAM FIXTURE|- LABEL [BURST]
  echo "== $3"
  fresh_data "$2"
  XDG_DATA_HOME=$T/data "$bench/tavik_speed_bench" program "$1" "$rounds" "$3" "${4:-0}"
}
for p in "${programs[@]}"; do
  program "$p" - "$(name "$p"), empty history"
  program "$p" "$T/fixture40/app.tavik" "$(name "$p"), 40 items"
done
for p in "${programs[@]}"; do
  program "$p" "$T/fixture/app.tavik" "$(name "$p"), $items items" "$burst"
done
for p in "${programs[@]}"; do
  program "$p" "$T/fixture-huge/app.tavik" "$(name "$p"), 20 texts of 1,000,000 characters"
done
for p in "${programs[@]}"; do
  echo "== $(name "$p"), a copied 3840 x 2160 image"
  fresh_data -
  XDG_DATA_HOME=$T/data "$bench/tavik_speed_bench" image "$p" "$T/screenshot.png" "$(((rounds + 1) / 2))" |
    sed "s/^/$(name "$p"): /"
done
