#!/usr/bin/env bash
# The sanitizer builds of the capture and desktop tests, each in a build folder
# of its own with only the targets they need:
#   build-asan: AddressSanitizer and undefined-behaviour checks over the capture
#     tests, the X11 clipboard tests and the program itself, ended by SIGTERM in
#     the middle of a capture burst and of a paste;
#   build-tsan: ThreadSanitizer over the capture tests (monitor, worker,
#     own-write suppression), the capture road and the clipboard owner's
#     serving thread on a real X server.
# Any sanitizer report fails the run.
#
#   scripts/sanitize.sh [address|thread]...    (both when none is named)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/node-path.sh"
jobs=${TAVIK_SANITIZE_JOBS:-$(( $(nproc) > 8 ? 8 : $(nproc) ))}
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(address thread)

# Reports end the process with a failing status; the libraries the program
# loads (GTK, WebKit, fontconfig) keep caches until exit, which are no leaks of ours.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=0:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

capture_tests='^(Capture|Road|OwnWriteSuppression|MonitorFilter|MonitorThread|Pasteboard|CaptureRoadTest|CaptureRulesTest|ClipboardDesktop|ClipboardTest|SelectionOwnerTest)'
status=0
for kind in "${kinds[@]}"; do
  case "$kind" in
    address)
      dir="$top/build-asan"
      targets=(tavik tavik_clip_owner tavik_target_window tavik_clipboard_test
        tavik_desktop_capture_road_test tavik_desktop_clipboard_test)
      tests="$capture_tests|^desktop\.stop_under_load\$"
      ;;
    thread)
      dir="$top/build-tsan"
      targets=(tavik_clip_owner tavik_clipboard_test tavik_desktop_capture_road_test
        tavik_desktop_clipboard_test)
      tests='^(Capture|Road|OwnWriteSuppression|MonitorFilter|MonitorThread|CaptureRoadTest|SelectionOwnerTest)'
      ;;
    *)
      echo "unknown sanitizer $kind" >&2
      exit 2
      ;;
  esac
  cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_SANITIZE="$kind" \
    -DTAVIK_WERROR=ON >/dev/null
  cmake --build "$dir" -j"$jobs" --target "${targets[@]}"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" --timeout 600 \
    -R "$tests" || status=$?
done
exit "$status"
