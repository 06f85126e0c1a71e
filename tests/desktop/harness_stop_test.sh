#!/usr/bin/env bash
# The harness stops what it started as soon as it is told to, not once its
# command ends by itself: a TERM, an INT or a HUP to the harness's own process
# (as scripts/run.sh's process is the harness) ends the command, the X server,
# the window manager and the bus, and removes the scratch folder. The command
# keeps the harness's standard input and the default reaction to Ctrl+C, and
# its exit status is the harness's.
#
#   harness_stop_test.sh <harness.sh>      (runs the harness itself)
set -euo pipefail
harness=$1
T=$(mktemp -d "${TMPDIR:-/tmp}/tavik-harness-stop.XXXXXX")
harness_pid=
left=()
scratch=
# A harness that does not stop is ended here with all it started.
cleanup() {
  local pid
  for pid in $harness_pid "${left[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$T" ${scratch:+"$scratch"}
}
trap cleanup EXIT

# poll SECONDS COMMAND...: bounded wait, 50 ms steps.
poll() {
  local limit=$1 n
  shift
  for ((n = 0; n < limit * 20; n++)); do "$@" && return 0; sleep 0.05; done
  return 1
}
# A process that has ended, though maybe not yet reaped by its new parent.
gone() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 0
  [ -z "$state" ] || [ "$state" = Z ]
}
all_gone() {
  local pid
  for pid in "$@"; do gone "$pid" || return 1; done
}
fail() {
  echo "harness stop: $*" >&2
  exit 1
}

# The command: reports itself, then waits far longer than the test.
command='
  echo "$TAVIK_DESKTOP_TMP" >"$0.tmp"
  sed -n "s/^SigIgn:\t//p" /proc/self/status >"$0.sigign"
  echo $$ >"$0.pid"
  exec sleep 600'

for case in TERM:143 INT:130 HUP:129; do
  signal=${case%%:*}
  want=${case##*:}
  info="$T/$signal"
  # A background job of this script would start with INT ignored, which a
  # shell cannot undo; the harness starts from a terminal with it unignored.
  env --default-signal=INT,QUIT bash "$harness" -- bash -c "$command" "$info" &
  harness_pid=$!
  poll 20 test -s "$info.pid" || fail "$signal: the command never started"
  command_pid=$(cat "$info.pid")
  scratch=$(cat "$info.tmp")
  # The X server, the bus, the window manager and the command.
  mapfile -t started < <(pgrep -P "$harness_pid")
  left=("$command_pid" "${started[@]}")
  [ "${#started[@]}" -ge 4 ] || fail "$signal: expected 4 processes below the harness, saw ${started[*]}"
  # SIGINT is bit 2 of the ignored-signal mask.
  (( (0x$(cat "$info.sigign") & 0x2) == 0 )) || fail "$signal: the command ignores SIGINT"

  kill "-$signal" "$harness_pid"
  poll 10 gone "$harness_pid" || fail "$signal: the harness still runs 10 s after the signal"
  status=0
  wait "$harness_pid" || status=$?
  harness_pid=
  [ "$status" = "$want" ] || fail "$signal: the harness ended with $status, not $want"
  poll 5 all_gone "$command_pid" "${started[@]}" || fail "$signal: left running: $(ps -o pid=,args= -p "$command_pid,$(
    IFS=,
    echo "${started[*]}"
  )")"
  left=()
  [ ! -e "$scratch" ] || fail "$signal: the scratch folder $scratch is left"
  scratch=
done

# Standard input reaches the command, and its status is the harness's.
status=0
printf 'hello\n' | bash "$harness" --no-wm -- bash -c 'read -r line && [ "$line" = hello ] && exit 7' || status=$?
[ "$status" = 7 ] || fail "a command that read its input and ended with 7 made the harness end with $status"
echo "harness stop: ok"
