# What the scripts that run the tavik program under the desktop harness share:
# a private data, config and runtime folder, processes stopped newest first,
# bounded polls, and the program's windows by title and role.
#
#   source program_lib.sh     (inside tests/desktop/harness.sh; set tavik_pid once started)
T=${TAVIK_DESKTOP_TMP:?run inside tests/desktop/harness.sh}
export XDG_DATA_HOME="$T/data" XDG_CONFIG_HOME="$T/config" XDG_RUNTIME_DIR="$T/run"
# The program says on standard output when its start-up is over (see started).
export G_MESSAGES_DEBUG=tavik
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

pids=()
stop_all() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[i]}" 2>/dev/null || true; done
}
trap stop_all EXIT

# With TAVIK_FAIL_SCREENSHOT set, a failure leaves a screenshot there. The
# program's error output ("$T/tavik.err", or "$T/tavik-<run>.err" for scripts
# that start it several times) follows the message, after what a script's own
# fail_context function adds.
fail() {
  echo "FAIL: $*" >&2
  if declare -F fail_context >/dev/null; then fail_context >&2 || true; fi
  if [ -n "${TAVIK_FAIL_SCREENSHOT:-}" ]; then import -window root "$TAVIK_FAIL_SCREENSHOT" || true; fi
  local f
  for f in "$T"/tavik.out "$T"/tavik.err "$T"/tavik-*.err; do
    [ -f "$f" ] || continue
    echo "--- $f" >&2
    tail -60 "$f" >&2 || true
  done
  exit 1
}
# wait_for DESCRIPTION SECONDS COMMAND...: polls every 50 ms (every 10 ms when
# the script sets wait_fast=1).
wait_for() {
  local what=$1 limit=$2 per_second=20 step=0.05 n
  shift 2
  if [ "${wait_fast:-0}" = 1 ]; then per_second=100 step=0.01; fi
  for ((n = 0; n < limit * per_second; n++)); do
    if "$@"; then return 0; fi
    sleep "$step"
  done
  fail "$what (not within ${limit}s)"
}

# poll SECONDS COMMAND...: true once COMMAND succeeds, polled every 50 ms.
poll() {
  local limit=$1 n
  shift
  for ((n = 0; n < limit * 20; n++)); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  return 1
}

# The history database, read without holding it.
db="$XDG_DATA_HOME/app.tavik/app.db"
sql() { sqlite3 -readonly "$db" "$1" 2>/dev/null; }
rows() { sql "SELECT count(*) FROM clipboard_items" || echo 0; }
stored() { [ "$(sql "SELECT count(*) FROM clipboard_items WHERE text_content = '$1'")" = 1 ]; }

clip_pid=
# Puts TEXT on the clipboard (the previous owner gives way).
copy_text() {
  [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null || true
  printf '%s' "$1" | xclip -selection clipboard -i -quiet >/dev/null 2>&1 &
  clip_pid=$!
  pids+=($clip_pid)
}
# Copies fresh texts ("TEXT 1", "TEXT 2", ...) until one is stored (by the
# script's own stored when it has one): the running program captures again.
copies=0
copy_until_stored() {
  local n text
  for ((n = 0; n < 15; n++)); do
    copies=$((copies + 1))
    text="$1 $copies"
    copy_text "$text"
    if poll 2 stored "$text"; then return 0; fi
  done
  fail "no copy of \"$1\" was stored"
}

# The program's toplevel with this title ("tavik", "tavik Settings", "tavik
# Annotate") and role ("main", "settings", "annotate").
window_of() {
  local w
  for w in $(xdotool search --pid "$tavik_pid" --name "^$1\$" 2>/dev/null); do
    if [[ "$(xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null)" == *"\"$2\""* ]]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
# True once the program's clipboard monitor runs. It takes the clipboard's
# state as it finds it when it starts, so a copy made before is never captured;
# the launcher window exists a little earlier in start-up.
capturing() {
  grep -qx 'clip-monitor' /proc/"$tavik_pid"/task/*/comm 2>/dev/null
}
# Names a line that the program is expected to write (its log's ERROR lines, a
# toolkit warning): the harness fails a run on any other (see harness.sh).
# The text is taken literally.
expect_line() {
  printf '%s\n' "$1" | sed 's/[][\.*^$+?(){}|]/\\&/g' >>"${TAVIK_DESKTOP_EXPECTED:?}"
}
# True once the program whose standard output goes to FILE has ended its
# start-up: its clipboard monitor runs (a copy made from now on is captured),
# its hotkeys are registered and a second launch is heard.
started() { grep -qs 'tavik-DEBUG: .*: ready$' "$1"; }
active() { printf '%d' "$(xprop -root _NET_ACTIVE_WINDOW | awk '{print $NF}')"; }
mapped() { [[ "$(xwininfo -id "$1" 2>/dev/null)" == *IsViewable* ]]; }

# A shot of a window ($T/NAME.png) once two in a row agree, with a box given in
# screen pixels painted over: a closed overlay hands the keyboard back to the
# control that opened it, whose focus ring may show.
settled_shot() {  # XID NAME [X Y W H]
  local xid=$1 name=$2 n ox oy
  shift 2
  read -r ox oy < <(xwininfo -id "$xid" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {print x, $NF}')
  rm -f "$T/$name.png"
  for ((n = 0; n < 50; n++)); do
    import -window "$xid" "$T/$name-next.png" 2>/dev/null || continue
    if [ $# -eq 4 ]; then
      convert "$T/$name-next.png" -fill black \
        -draw "rectangle $(($1 - ox - 4)),$(($2 - oy - 4)) $(($1 - ox + $3 + 4)),$(($2 - oy + $4 + 4))" "$T/$name-next.png"
    fi
    [ -f "$T/$name.png" ] && [ "$(differing_pixels "$T/$name.png" "$T/$name-next.png")" = 0 ] && return 0
    mv "$T/$name-next.png" "$T/$name.png"
    sleep 0.1
  done
  return 1
}
# Pixels apart by more than about 8 levels: a repaint may antialias an icon's
# or a rounded corner's edge a few levels differently (up to 5 seen); what an
# overlay leaves behind (text, a panel, a shadow) is far more.
differing_pixels() { compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 >/dev/null | cut -d' ' -f1; }
# Two settled shots are the same picture; says how they differ when not.
same_shots() {  # NAME NAME
  local n
  n=$(differing_pixels "$T/$1.png" "$T/$2.png")
  [ "$n" = 0 ] && return 0
  echo "$n pixels differ between $T/$1.png and $T/$2.png" >&2
  return 1
}
