#!/usr/bin/env bash
# The harness fails a run in which a program wrote a line that the test did
# not expect, wherever the program wrote it, and passes it once the test
# names the line. One table of cases; each runs a small command in a harness
# of its own.
#
#   harness_lines_test.sh <harness.sh>
set -euo pipefail
harness=$1
critical='(tavik:4242): Gtk-CRITICAL **: 12:00:00.000: gtk_widget_show: assertion failed'
warning='(tavik:4242): GLib-GObject-WARNING **: 12:00:00.000: invalid cast'
no_domain='** (tavik:4242): WARNING **: 12:00:00.000: something'
log_error='1700000000000 [ERROR] paste failed; clipboard content was kept when available; x'
logs='mkdir -p "$TAVIK_DESKTOP_TMP/data/app.tavik/logs"; log="$TAVIK_DESKTOP_TMP/data/app.tavik/logs/tavik.log"'

failures=0
# case NAME WANTED-STATUS SCRIPT [HARNESS OPTIONS...]
case_() {
  local name=$1 wanted=$2 script=$3 status=0 out
  shift 3
  out=$("$harness" "$@" -- bash -c "$script" 2>&1) || status=$?
  if [ "$status" = "$wanted" ]; then
    echo "ok   $name"
  else
    echo "FAIL $name: status $status, wanted $wanted"
    printf '%s\n' "$out" | tail -8
    failures=$((failures + 1))
  fi
}

case_ "a clean run passes" 0 'echo fine; echo "a plain note" >&2'
case_ "a critical on standard error fails the run" 1 "echo '$critical' >&2"
case_ "a warning on standard error fails the run" 1 "echo '$warning' >&2"
case_ "a warning without a domain fails the run" 1 "echo '$no_domain' >&2"
case_ "a critical in a program's .err file fails the run" 1 \
  "echo '$critical' >\"\$TAVIK_DESKTOP_TMP/tavik-2.err\""
case_ "an ERROR line in a program log fails the run" 1 "$logs; echo '$log_error' >\"\$log\""
case_ "an ERROR line in a rotated program log fails the run" 1 "$logs; echo '$log_error' >\"\$log.1\""
case_ "a WARN line in a program log passes" 0 \
  "$logs; echo '1700000000000 [WARN] database recovered after corruption' >\"\$log\""
case_ "a line named by --expect passes" 0 "echo '$critical' >&2" --expect 'Gtk-CRITICAL.*gtk_widget_show'
case_ "--expect names only its own line" 1 "echo '$critical' >&2; echo '$warning' >&2" \
  --expect 'Gtk-CRITICAL.*gtk_widget_show'
case_ "a line named while the test runs passes" 0 \
  "$logs; echo 'paste failed' >>\"\$TAVIK_DESKTOP_EXPECTED\"; echo '$log_error' >\"\$log\""
case_ "a failing command keeps its own status" 3 "echo '$critical' >&2; exit 3"
[ "$failures" = 0 ] || exit 1
echo "harness lines: ok"
