// How quickly the launcher comes up: from the launch hotkey pressed through
// xdotool, and from a second launch's request, to the launcher window mapped
// with the keyboard focus. Runs inside a private desktop:
//
//   tests/desktop/harness.sh --screen 1920x1080x24 -- build/bench/window/tavik_launcher_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>
#include <vector>

#include "desktop_support.h"
#include "launcher_rig.h"

using namespace tavik;
using namespace tavik::desktop_test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 20;

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

// Times `trigger` to the launcher mapped and focused, then hides it again.
std::vector<double> measure(launcher_test::LauncherRig& rig, const std::function<void()>& trigger,
                            const std::function<void()>& hide) {
  std::vector<double> samples;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    trigger();
    if (!rig.pump_until([&] { return rig.launcher_focused(); }, 5s)) {
      std::fprintf(stderr, "round %d: the launcher did not come up\n", i);
      continue;
    }
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    hide();
    if (!rig.pump_until([&] { return !rig.launcher_mapped(); }, 5s)) {
      std::fprintf(stderr, "round %d: the launcher did not hide\n", i);
    }
    // Let the window manager settle the focus on the target again.
    rig.pump_until([] { return false; }, 100ms);
  }
  return samples;
}

}  // namespace

int main() {
  launcher_test::LauncherRig rig;
  Child target({fixture("tavik-target-window"), "--record", scratch_path("bench-target.rec"),
                "--title", "editor", "--geometry", "1200x700+300+200"});
  if (!rig.pump_until(
          [&] {
            return read_file(scratch_path("bench-target.rec")).find("ready") != std::string::npos;
          },
          10s)) {
    std::fprintf(stderr, "the target window did not come up\n");
    return 1;
  }

  auto press = [] {
    // Started, not waited for: the main loop keeps running meanwhile.
    static std::vector<std::unique_ptr<Child>> presses;
    presses.push_back(
        std::make_unique<Child>(std::vector<std::string>{"xdotool", "key", "super+shift+space"}));
  };
  auto hotkey = measure(rig, press, press);

  auto second_launch = [&rig] {
    std::thread([&rig] {
      window::LauncherRequest request{window::LaunchTrigger::SingleInstanceSignal, {}, "/"};
      (void)rig.shell().emit("show-launcher-requested", window::to_json(request));
    }).join();
  };
  auto second = measure(rig, second_launch, second_launch);

  // For comparison: one xdotool run to its end, sending a key nobody grabs.
  std::vector<double> xdotool_runs;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    if (run({"xdotool", "key", "shift"})) {
      xdotool_runs.push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }

  std::printf("xdotool key run alone (start to exit): median %.1f ms over %zu\n",
              xdotool_runs.empty() ? -1.0 : median_ms(xdotool_runs), xdotool_runs.size());
  std::printf("launch hotkey (xdotool) to launcher mapped and focused: median %.1f ms over %zu\n",
              hotkey.empty() ? -1.0 : median_ms(hotkey), hotkey.size());
  std::printf("second-launch request to launcher mapped and focused: median %.1f ms over %zu\n",
              second.empty() ? -1.0 : median_ms(second), second.size());
  return hotkey.size() == kRounds && second.size() == kRounds ? 0 : 1;
}
