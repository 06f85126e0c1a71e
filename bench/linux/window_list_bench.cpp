// How long one read of the window list takes with a desktop of 12 windows
// (the launcher reads it when it places itself). Run inside the desktop harness.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "desktop_support.h"
#include "platform/linux/x11_screens.h"

using namespace tavik::desktop_test;
using Clock = std::chrono::steady_clock;

// Opens a set of target windows, waits until the window list reports them, then times repeated
// reads of that list and prints the median. The waiting reads are not timed, so the figures
// describe a desktop that is already populated.
int main() {
  constexpr int kWindows = 12;
  std::vector<std::unique_ptr<Child>> windows;
  for (int i = 0; i < kWindows; ++i) {
    // Each window lies 20 pixels right of and 30 below the one before, so the last, number 11,
    // sits at +220+330.
    windows.push_back(std::make_unique<Child>(std::vector<std::string>{
        fixture("tavik-target-window"), "--record", scratch_path("w" + std::to_string(i)),
        "--geometry", "200x150+" + std::to_string(20 * i) + "+" + std::to_string(30 * i)}));
  }
  auto screens = tavik::platform::x11::make_screens();
  if (!eventually(
          [&] {
            // At least, not exactly, twelve: the list may also hold windows that are not ours.
            auto list = screens->window_list();
            return list && list->size() >= static_cast<size_t>(kWindows);
          },
          20s)) {
    std::fprintf(stderr, "the windows did not come up\n");
    return 1;
  }
  std::vector<double> times;
  for (int round = 0; round < 51; ++round) {
    auto start = Clock::now();
    auto list = screens->window_list();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  // With 51 samples the middle one is index 25, so no averaging is needed.
  std::sort(times.begin(), times.end());
  std::printf("window list with %d windows, median of %zu reads: %.2f ms\n", kWindows, times.size(),
              times[times.size() / 2]);
  return 0;
}
