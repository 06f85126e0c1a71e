#!/usr/bin/env bash
# The tavik program against clipboard owners that misbehave, one table of
# cases. After each case the program is alive, its peak memory stayed within
# bounds, nothing wrong was stored, and the next ordinary copy is stored. The
# figures (peak memory, time until the case was over) are printed.
#
#   hostile_owners.sh <tavik> <tavik-clip-owner>    (inside tests/desktop/harness.sh)
#
# TAVIK_HOSTILE_WAIT (seconds, 20 by default) bounds each wait; a longer one
# lets a slow program be measured.
set -euo pipefail
tavik=$1
owner=$2
limit=${TAVIK_HOSTILE_WAIT:-20}
source "$(dirname "${BASH_SOURCE[0]}")/../launcher_desktop/program_lib.sh"
log="$XDG_DATA_HOME/app.tavik/logs/tavik.log"
# Growth of the program's peak resident memory allowed over one case.
hwm_growth_kb=$((96 * 1024))

logged_lines() {
  local n
  n=$(grep -cF -- "$1" "$log" 2>/dev/null) || true
  echo "${n:-0}"
}
# Whether the log names TEXT more often than COUNT times.
logged_more() { [ "$(logged_lines "$1")" -gt "$2" ]; }
hwm_kb() { awk '/^VmHWM/ {print $2}' "/proc/$tavik_pid/status"; }
now_ms() { date +%s%3N; }

# A copy by an ordinary owner, which ends when the next copy takes the clipboard.
copy() {
  "$owner" "UTF8_STRING=$1" >/dev/null 2>>"$T/owner.err" &
  pids+=($!)
}

"$tavik" >"$T/tavik.out" 2>"$T/tavik.err" &
tavik_pid=$!
pids+=($tavik_pid)
alive() { kill -0 "$tavik_pid" 2>/dev/null || fail "the program ended at start-up"; }
program_started() { alive && started "$T/tavik.out"; }
wait_for "the program ended its start-up" 30 program_started
copy "first copy"
wait_for "the program stored a first copy" "$limit" stored "first copy"

# case NAME WAIT -- OWNER ARGUMENTS...
#   WAIT says when the case is over: "abandoned" (the program left the
#   owner's transfer), "stored:TEXT" (a row holds TEXT) or "logged:TEXT" (the
#   local log names TEXT once more).
run_case() {
  local name=$1 wait=$2 out="$T/case-$RANDOM.out"
  shift 3
  local before_rows before_hwm before_logged start
  before_rows=$(rows)
  before_hwm=$(hwm_kb)
  before_logged=$(logged_lines "${wait#logged:}")
  "$owner" "$@" >"$out" 2>>"$T/owner.err" &
  local owner_pid=$!
  pids+=($owner_pid)
  wait_for "$name: the hostile owner took the clipboard" 60 grep -q '^owned' "$out"
  start=$(now_ms)
  local expected_rows=$before_rows
  case "$wait" in
    abandoned) wait_for "$name: the program left the transfer" "$limit" grep -q '^abandoned' "$out" ;;
    stored:*)
      wait_for "$name: the copy was stored" "$limit" stored "${wait#stored:}"
      expected_rows=$((before_rows + 1))
      ;;
    logged:*)
      expect_line "clipboard capture failed without crashing; ${wait#logged:}"
      wait_for "$name: the failure was logged" "$limit" logged_more "${wait#logged:}" "$before_logged"
      ;;
  esac
  local took=$(($(now_ms) - start))
  kill -0 "$tavik_pid" 2>/dev/null || fail "$name: the program ended"
  local hwm
  hwm=$(hwm_kb)
  echo "$name: over ${took} ms after the copy; peak memory $((hwm / 1024)) MB (before the case $((before_hwm / 1024)) MB)"
  [ $((hwm - before_hwm)) -le "$hwm_growth_kb" ] ||
    fail "$name: peak memory grew by $(((hwm - before_hwm) / 1024)) MB"
  [ "$(rows)" = "$expected_rows" ] ||
    fail "$name: $(rows) rows, expected $expected_rows: $(sql "SELECT text_content FROM clipboard_items ORDER BY last_used_at DESC LIMIT 1")"
  kill "$owner_pid" 2>/dev/null || true
  copy "after $name"
  wait_for "$name: the next copy was stored" "$limit" stored "after $name"
}

run_case "endless INCR" abandoned -- --hostile endless-incr UTF8_STRING=x
run_case "dripping owner" abandoned -- --hostile drip --delay 200 UTF8_STRING=x
run_case "huge TARGETS list" "stored:many targets" -- --hostile many-targets "UTF8_STRING=many targets"
# Text that is not UTF-8 is kept, each invalid sequence as U+FFFD.
run_case "FF FE text" $'stored:\xef\xbf\xbd\xef\xbf\xbdab-not UTF-16' -- \
  $'UTF8_STRING=\xff\xfeab-not UTF-16'
# An answer of another type or format than asked for is no answer.
run_case "INTEGER for text" "logged:clipboard format unavailable: public.utf8-plain-text" -- \
  --answer UTF8_STRING INTEGER 32 ABCD
run_case "16-bit text" "logged:clipboard format unavailable: public.utf8-plain-text" -- \
  --answer UTF8_STRING UTF8_STRING 16 $'hi!\n'
echo "ok"
