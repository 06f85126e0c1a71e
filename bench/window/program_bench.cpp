// The tavik program's launcher latency: from the launch hotkey pressed through
// xdotool, and from a second launch of the program, to the launcher window
// mapped and active; and, with the keys sent straight through XTest, from the
// launch hotkey's press and from the second release of a Control double tap.
// Runs inside a private desktop (each command below is one line):
//
//   tests/desktop/harness.sh --screen 1920x1080x24 --
//     build/bench/window/tavik_program_bench build/src/lib/tavik
//
// With --burst it measures the launcher under a burst of copies instead: a
// clipboard owner copies COUNT distinct texts INTERVAL ms apart while the
// launcher is shown, searched and hidden once a second, and the same without
// the burst before it; it prints the copies stored out of COUNT, the
// hotkey-to-visible p50 and p99 with and without the burst, and the
// program's CPU during the burst:
//
//   tests/desktop/harness.sh --screen 1920x1080x24 --
//     build/bench/window/tavik_program_bench build/src/lib/tavik
//     --burst build/tests/desktop/tavik-clip-owner 2000 50
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "desktop_support.h"
#include "x_windows.h"

using namespace tavik::desktop_test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 20;
Display* dpy = nullptr;

::Window find_window(::Window w, long pid, const char* role) {
  return desktop_test::find_window(dpy, w, pid, role);
}

bool up(::Window main) {
  return desktop_test::viewable(dpy, main) && desktop_test::is_active(dpy, main);
}
bool down(::Window main) { return !desktop_test::viewable(dpy, main); }
bool poll(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return promptly(done, limit);
}

double percentile_ms(std::vector<double> samples, double p) {
  if (samples.empty()) return -1;
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * samples.size()));
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

// The program's CPU time so far (user and system), in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Rows of the history whose text starts with prefix.
long stored_rows(const std::string& db, const std::string& prefix) {
  auto out =
      run({"sqlite3", "-readonly", db,
           "SELECT count(*) FROM clipboard_items WHERE text_content LIKE '" + prefix + "%'"});
  return out ? std::atol(out->c_str()) : -1;
}

// Once a second: show the launcher (timed), type a letter into its search,
// hide it; until done() holds, or rounds times when rounds > 0.
std::vector<double> toggle_each_second(::Window main, const std::function<void()>& press,
                                       const std::function<bool()>& done, int rounds) {
  std::vector<double> samples;
  for (int i = 0; rounds <= 0 || i < rounds; ++i) {
    if (done && done()) break;
    const auto round_start = Clock::now();
    press();
    if (poll([&] { return up(main); }, 5s)) {
      samples.push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - round_start).count());
      run({"xdotool", "type", "--delay", "0", "b"});
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the search answers
      press();
      poll([&] { return down(main); }, 5s);
    } else {
      std::fprintf(stderr, "round %d: the launcher did not come up within 5 s\n", i);
      samples.push_back(5000);
    }
    std::this_thread::sleep_until(round_start + 1s);
  }
  return samples;
}

double median_ms(std::vector<double> samples) {
  if (samples.empty()) return -1;
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

// Sends one key event through XTest and waits until the server has it.
void send_key(KeySym sym, bool down) {
  XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), down ? True : False, CurrentTime);
  XSync(dpy, False);
}

// Presses the launch hotkey; the clock starts when the key itself is down.
Clock::time_point xtest_hotkey() {
  send_key(XK_Super_L, true);
  send_key(XK_Shift_L, true);
  send_key(XK_space, true);
  const auto pressed = Clock::now();
  send_key(XK_space, false);
  send_key(XK_Shift_L, false);
  send_key(XK_Super_L, false);
  return pressed;
}

// Taps Control twice, 20 ms apart; the clock starts at the second release.
Clock::time_point xtest_double_tap() {
  for (int tap = 0; tap < 2; ++tap) {
    send_key(XK_Control_L, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    send_key(XK_Control_L, false);
    if (tap == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Clock::now();
}

std::vector<double> measure(::Window main, const std::function<Clock::time_point()>& toggle) {
  std::vector<double> samples;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = toggle();
    if (!poll([&] { return up(main); }, 5s)) {
      std::fprintf(stderr, "round %d: the launcher did not come up\n", i);
      continue;
    }
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    toggle();
    if (!poll([&] { return down(main); }, 5s)) std::fprintf(stderr, "round %d: not hidden\n", i);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the focus settles back
  }
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tavik_program_bench <tavik> [--burst <clip-owner> COUNT MS]\n");
    return 2;
  }
  const std::string tavik = argv[1];
  dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  // Windows come and go while the tree is walked.
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  // A data folder and a single-instance socket of its own, away from any
  // other tavik running on this machine.
  const std::string data = scratch_path("data");
  const std::string runtime = scratch_path("run");
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  if (argc >= 6 && std::string(argv[2]) == "--burst") {
    // Room for every copy of the burst in the history.
    std::filesystem::create_directories(data + "/app.tavik");
    write_file(data + "/app.tavik/config.json", R"({"max_text_items": 100000})");
  }
  Child target({fixture("tavik-target-window"), "--record", scratch_path("target.rec"), "--title",
                "editor", "--geometry", "1200x700+300+200"});
  Child program({tavik});
  ::Window main = 0;
  poll([&] { return (main = find_window(DefaultRootWindow(dpy), program.pid(), "main")) != 0; },
       30s);
  if (!main) {
    std::fprintf(stderr, "the launcher window did not appear\n");
    return 1;
  }
  auto press = [] { run({"xdotool", "key", "super+shift+space"}); };
  // Start-up registers the hotkey shortly after the window exists.
  if (!poll(
          [&] {
            press();
            if (poll([&] { return up(main); }, 500ms)) return true;
            return false;
          },
          30s)) {
    std::fprintf(stderr, "the launch hotkey never worked\n");
    return 1;
  }
  press();
  poll([&] { return down(main); }, 5s);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  if (argc >= 6 && std::string(argv[2]) == "--burst") {
    const std::string owner = argv[3];
    const int count = std::atoi(argv[4]);
    const std::string interval = argv[5];
    const std::string db = data + "/app.tavik/app.db";
    auto quiet = toggle_each_second(main, press, {},
                                    std::getenv("TAVIK_BENCH_QUIET_ROUNDS")
                                        ? std::atoi(std::getenv("TAVIK_BENCH_QUIET_ROUNDS"))
                                        : 20);
    Child burst({owner, "--series", std::to_string(count), "--interval", interval, "--prefix",
                 "burst copy "});
    const double cpu_before = cpu_seconds(program.pid());
    const auto burst_start = Clock::now();
    auto busy = toggle_each_second(
        main, press, [&] { return burst.output().find("done") != std::string::npos; }, 0);
    const double burst_s = std::chrono::duration<double>(Clock::now() - burst_start).count();
    const double cpu = cpu_seconds(program.pid()) - cpu_before;
    // The last copies are still being captured when the owner is done.
    long stored = 0;
    poll(
        [&] {
          long now = stored_rows(db, "burst copy ");
          if (now == stored && now > 0) return true;
          stored = now;
          std::this_thread::sleep_for(std::chrono::milliseconds(1000));
          return false;
        },
        30s);
    std::printf("tavik: burst of %d copies %s ms apart: %ld stored\n", count, interval.c_str(),
                stored);
    std::printf(
        "tavik: hotkey to launcher visible without the burst: p50 %.1f ms, p99 %.1f ms over %zu\n",
        percentile_ms(quiet, 50), percentile_ms(quiet, 99), quiet.size());
    std::printf(
        "tavik: hotkey to launcher visible during the burst: p50 %.1f ms, p99 %.1f ms, max %.1f ms "
        "over %zu\n",
        percentile_ms(busy, 50), percentile_ms(busy, 99), percentile_ms(busy, 100), busy.size());
    std::printf("tavik: CPU during the burst: %.1f s over %.1f s (%.0f%% of one core)\n", cpu,
                burst_s, 100.0 * cpu / burst_s);
    XCloseDisplay(dpy);
    return 0;
  }

  auto timed = [](const std::function<void()>& step) {
    return [step] {
      const auto start = Clock::now();
      step();
      return start;
    };
  };
  auto hotkey = measure(main, timed(press));
  auto second = measure(main, timed([&] { run({tavik}, std::nullopt, 20s); }));
  // The same run, keys sent straight to the server: the hotkey from its press,
  // the double tap from its second release.
  auto hotkey_press = measure(main, xtest_hotkey);
  auto double_tap = measure(main, xtest_double_tap);
  std::printf(
      "tavik: launch hotkey (xdotool) to launcher mapped and active: median %.1f ms over %zu\n",
      median_ms(hotkey), hotkey.size());
  std::printf(
      "tavik: second launch (process start to exit included) to launcher mapped and "
      "active: median %.1f ms over %zu\n",
      median_ms(second), second.size());
  std::printf(
      "tavik: launch hotkey press (XTest) to launcher mapped and active: median %.1f ms "
      "over %zu\n",
      median_ms(hotkey_press), hotkey_press.size());
  std::printf(
      "tavik: Control double tap, second release (XTest) to launcher mapped and active: "
      "median %.1f ms over %zu\n",
      median_ms(double_tap), double_tap.size());
  XCloseDisplay(dpy);
  return 0;
}
