#!/usr/bin/python3
# First show of the settings window against the launcher's first show, on the
# real program, each from a fresh start (median of RUNS). Run it inside a
# private desktop:
#
#   tests/desktop/harness.sh -- /usr/bin/python3 bench/settings/settings_show_bench.py build/src/lib/tavik [RUNS]
#
# Launcher: a second launch (the launch request) until the launcher page shows
# its Settings button. Settings: that button pressed until the settings page
# shows its sections with the loaded settings (the footer's Reset button only
# exists once the settings have arrived). Both are read from the accessibility
# tree, polled every 20 ms. Before each request the program has been idle for
# a second after its store opened, as when a user reaches for it.
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
import tavik_atspi as ui  # noqa: E402
from gi.repository import Atspi  # noqa: E402


def wait_file(path, seconds):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise SystemExit(f"{path} never appeared")
        time.sleep(0.05)


def one_run(tavik, root):
    shutil.rmtree(root, ignore_errors=True)
    env = dict(os.environ)
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"):
        env[name] = os.path.join(root, name.lower())
        os.makedirs(env[name], mode=0o700)
    log = open(os.path.join(root, "tavik.out"), "w")
    program = subprocess.Popen([tavik], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        wait_file(os.path.join(env["XDG_DATA_HOME"], "app.tavik", "app.db"), 60)
        time.sleep(1.0)
        start = time.monotonic()
        subprocess.Popen([tavik], env=env, stdout=log, stderr=subprocess.STDOUT)
        button = ui.find("tavik", "push_button", "Settings", 30)
        if button is None:
            raise SystemExit("the launcher never showed")
        launcher_ms = (time.monotonic() - start) * 1000
        start = time.monotonic()
        Atspi.Action.do_action(button, 0)
        if ui.find("tavik Settings", "push_button", "Reset to defaults", 30) is None:
            raise SystemExit("the settings window never showed its settings")
        settings_ms = (time.monotonic() - start) * 1000
        return launcher_ms, settings_ms
    finally:
        program.terminate()
        program.wait(10)


def main():
    tavik = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    root = os.path.join(os.environ.get("TAVIK_DESKTOP_TMP", "/tmp"), "settings-bench")
    launcher, settings = [], []
    for r in range(runs):
        a, b = one_run(tavik, root)
        launcher.append(a)
        settings.append(b)
        print(f"run {r + 1}: launcher {a:.0f} ms, settings {b:.0f} ms", flush=True)
    print(f"launcher_first_show_median_ms {statistics.median(launcher):.0f}")
    print(f"settings_first_show_median_ms {statistics.median(settings):.0f}")


if __name__ == "__main__":
    main()
