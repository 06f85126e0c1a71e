// What a user of the real program waits for, measured on the screen of a
// private desktop (run it through bench/native/run.sh):
//   - a typed character to the first change on screen, against the same key
//     typed into a plain GTK entry window (the floor);
//   - the last key of a typed query to the final list;
//   - the launch hotkey to the launcher settled (list drawn, entrance done);
//   - the CPU of the program's processes over a burst of copies while the
//     launcher is hidden, against the main process alone;
//   - the memory (PSS) of all its processes when idle.
// A change on screen is seen by reading the screen's pixels every 2 ms.
//
//   tavik_speed_bench TAVIK ENTRY_WINDOW [ROUNDS] [BURST]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_support.h"
#include "x_windows.h"

using namespace tavik::desktop_test;
using Clock = std::chrono::steady_clock;

namespace {

// Drives a desktop with synthetic keys and times what follows by hashing screen areas until they
// change or come to rest. main first measures a plain entry window, then starts the program,
// repeats rounds of hotkey, typed query and Escape, and ends with memory and CPU readings taken
// from /proc. The helpers share this one X connection, which main must open before calling them.
// Each area has to be still before the next key is sent, or leftover drawing would be taken for
// the answer to it.
Display* dpy = nullptr;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Returns -1 for no samples, and the mean of the middle two for an even count: 1, 2, 3, 10 gives
// 2.5.
double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void report(const char* what, const std::vector<double>& v) {
  std::printf("%-58s median %7.1f ms  (min %.1f, max %.1f, n %zu)\n", what, median(v),
              v.empty() ? -1 : *std::min_element(v.begin(), v.end()),
              v.empty() ? -1 : *std::max_element(v.begin(), v.end()), v.size());
  std::fflush(stdout);
}

std::optional<unsigned long> cardinal(::Window w, const char* name, Atom type) {
  return desktop_test::cardinal(dpy, w, name, type);
}
::Window find_window(::Window w, long pid, const char* role) {
  return desktop_test::find_window(dpy, w, pid, role);
}

// IsViewable also asks that all ancestors are mapped. A window that is gone makes the call fail
// and counts as not mapped.
bool mapped(::Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

bool active(::Window w) {
  return cardinal(DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW) == w;
}

// The condition is tested before the deadline, so it runs at least once. The limit only stops new
// tries: a condition that itself waits can overrun it.
bool poll(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct Rect {
  int x, y, w, h;
};

Rect on_screen(::Window w, Rect inside) {
  int x = 0, y = 0;
  ::Window child;
  // Gives the window's origin in root coordinates at this moment; the result does not follow a
  // window that moves later.
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  return {x + inside.x, y + inside.y, inside.w, inside.h};
}

// A hash of the pixels of a screen area.
uint64_t look(Rect r) {
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
  if (!image) return 0;
  uint64_t h = 1469598103934665603ull;
  const auto* data = reinterpret_cast<const uint64_t*>(image->data);
  // Eight bytes are hashed per step to keep a look short. At four bytes a pixel, an area of 860 by
  // 120 takes 51600 steps.
  const std::size_t words = static_cast<std::size_t>(image->bytes_per_line) * r.h / 8;
  for (std::size_t i = 0; i < words; ++i) h = (h ^ data[i]) * 1099511628211ull;
  XDestroyImage(image);
  return h;
}

// Waits for the area to change from before; the time it took, or -1.
double first_change(Rect r, uint64_t before, Clock::time_point since,
                    std::chrono::milliseconds limit = 3s) {
  // The limit runs from the key press, not from this call, and the result includes the time of the
  // capture that showed the change.
  const auto deadline = since + limit;
  while (Clock::now() < deadline) {
    if (look(r) != before) return ms_since(since);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
}

// Watches the area until it has not changed for `quiet`; the time of its last
// change after `since` (0 when it never changed).
double last_change(Rect r, Clock::time_point since, std::chrono::milliseconds quiet,
                   std::chrono::milliseconds limit = 5s) {
  uint64_t seen = look(r);
  auto changed = since;
  double last = 0;
  // The quiet time is waited out but not reported: with a last change at 180 ms and a quiet time
  // of 400 ms, this runs to about 580 ms and returns 180.
  while (Clock::now() - changed < quiet && Clock::now() - since < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const uint64_t now = look(r);
    if (now != seen) {
      seen = now;
      changed = Clock::now();
      last = ms_since(since);
      // With TAVIK_BENCH_TRACE set, the time of every change goes to stderr, which shows whether a
      // late one stretched the figure.
      if (std::getenv("TAVIK_BENCH_TRACE")) std::fprintf(stderr, " %.0f", last);
    }
  }
  if (std::getenv("TAVIK_BENCH_TRACE")) std::fprintf(stderr, " | last %.0f\n", last);
  return last;
}

void key(KeySym sym, bool down) {
  // XTest takes keycodes, not keysyms. The last argument is a delay in milliseconds, so
  // CurrentTime, being 0, means at once.
  XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), down, CurrentTime);
  // Xlib buffers requests; without the flush the key could leave only with a later call, after the
  // clock has started.
  XFlush(dpy);
}
void tap(KeySym sym) {
  key(sym, true);
  key(sym, false);
}
void hotkey() {
  key(XK_Super_L, true);
  key(XK_Shift_L, true);
  tap(XK_space);
  // Modifiers left down would alter the letters typed next.
  key(XK_Shift_L, false);
  key(XK_Super_L, false);
}

void activate(::Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;
  e.xclient.data.l[1] = CurrentTime;
  // Window managers listen for this request on the root window, through these two event masks.
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &e);
  XFlush(dpy);
}

// The process and everything below it.
std::vector<pid_t> family(pid_t root) {
  std::vector<pid_t> out{root};
  // The list grows while it is walked, so children found for one entry are searched for children
  // in turn. An index is used because push_back may move the elements.
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      // A process can end between the listing and the read.
      if (!std::getline(stat, line)) continue;
      const auto close = line.rfind(')');
      // The name in parentheses may itself hold spaces or parentheses, so fields are counted from
      // the last one. In "42 (a) b) S 7" this leaves "S 7": the state, then the parent.
      std::istringstream rest(line.substr(close + 2));
      char state;
      pid_t ppid;
      rest >> state >> ppid;
      if (ppid == out[i]) out.push_back(std::stoi(name));
    }
  }
  return out;
}

// PSS splits shared pages among the processes that map them, so the values can be added up without
// counting a page twice. An unreadable process gives 0.
long pss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string word;
  while (in >> word)
    if (word == "Pss:") {
      long kb = 0;
      in >> kb;
      return kb;
    }
  return 0;
}

// User and system CPU time of a process, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  // The text starts at field 3, the state, so the counter matches the field numbers of /proc stat:
  // 14 is user time, 15 system time.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

void print_memory(const char* when, pid_t root) {
  long total = 0;
  std::string parts;
  for (pid_t p : family(root)) {
    const long kb = pss_kb(p);
    total += kb;
    std::ifstream comm("/proc/" + std::to_string(p) + "/comm");
    std::string name;
    std::getline(comm, name);
    parts += " " + name + "=" + std::to_string(kb / 1024) + "MB";
  }
  std::printf("idle PSS, all processes, %-30s %6.1f MB  (%s )\n", when, total / 1024.0,
              parts.c_str());
  std::fflush(stdout);
}

// Waits until the memory of the processes stops moving (bounded).
void settle(pid_t root) {
  long previous = 0;
  for (int n = 0, steady = 0; n < 40 && steady < 4; ++n) {
    std::this_thread::sleep_for(500ms);
    long now = 0;
    for (pid_t p : family(root)) now += pss_kb(p);
    // Steady means four samples in a row that each moved by less than half a percent: from 200000
    // kB, by less than 1000. The first sample has nothing to compare with, so the wait lasts at
    // least 2.5 and about 20 seconds at most.
    steady = previous && std::labs(now - previous) < previous / 200 ? steady + 1 : 0;
    previous = now;
  }
}

const char* const kQueries[] = {"kitchen", "invoice", "budget",  "garden", "printer",
                                "weekend", "review",  "summary", "deploy", "morning"};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tavik_speed_bench TAVIK ENTRY_WINDOW [ROUNDS] [BURST]\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 20;
  const int burst = argc > 4 ? std::atoi(argv[4]) : 200;
  dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  // Xlib's default handler ends the process on an error, and a window may vanish between being
  // found and being asked about.
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });

  // The floor: the same key into a plain GTK entry.
  std::vector<double> floor_key;
  {
    Child entry({argv[2]});
    if (!entry.wait_for_output("ready ", 20s)) return 1;
    const ::Window w = std::stoul(entry.output().substr(entry.output().find(' ') + 1));
    poll(
        [&] {
          // The request is repeated every 300 ms, since a single one may go unheeded while the
          // window is still coming up.
          activate(w);
          return poll([&] { return active(w); }, 300ms);
        },
        10s);
    std::this_thread::sleep_for(300ms);
    const Rect field = on_screen(w, {0, 0, 860, 120});
    if (!active(w)) std::fprintf(stderr, "the entry window is not active\n");
    for (int i = 0; i < rounds + 1; ++i) {
      const uint64_t before = look(field);
      const auto t = Clock::now();
      tap(XK_a + i % 26);
      const double ms = first_change(field, before, t);
      // Round 0 is a warm-up and is not recorded, which is why the loop runs one round more than
      // asked.
      if (i > 0 && ms >= 0) floor_key.push_back(ms);
      last_change(field, Clock::now(), 200ms);
    }
  }

  Child program({argv[1]});
  ::Window main = 0;
  poll([&] { return (main = find_window(DefaultRootWindow(dpy), program.pid(), "main")) != 0; },
       30s);
  if (!main) {
    std::fprintf(stderr, "the launcher window did not appear\n");
    return 1;
  }
  if (!poll(
          [&] {
            hotkey();
            return poll([&] { return mapped(main) && active(main); }, 500ms);
          },
          30s)) {
    std::fprintf(stderr, "the launch hotkey never worked\n");
    return 1;
  }
  tap(XK_Escape);
  poll([&] { return !mapped(main); }, 5s);
  settle(program.pid());
  print_memory("after start, never shown", program.pid());

  // The palette of the 1200 by 800 launcher window, its search bar and the
  // part below it (list and preview).
  const Rect palette_in{170, 104, 860, 540};
  const Rect field_in{170, 104, 600, 56};
  // The list starts 4 pixels below the field's bottom edge (104 + 56 = 160, against 164), so text
  // appearing in the field does not count as a change of the list.
  const Rect list_in{170, 104 + 60, 860, 480};
  std::vector<double> settled, first_key, final_list;
  for (int i = 0; i < rounds + 1; ++i) {
    std::this_thread::sleep_for(300ms);
    const Rect palette = on_screen(main, palette_in);
    auto t = Clock::now();
    hotkey();
    if (!poll([&] { return mapped(main); }, 5s)) {
      std::fprintf(stderr, "round %d: the launcher did not come up\n", i);
      // A failed round adds no samples, so the n in the report can be lower than the rounds asked
      // for.
      continue;
    }
    const double settle_ms = last_change(on_screen(main, palette_in), t, 400ms);
    (void)palette;
    const Rect field = on_screen(main, field_in);
    const Rect list = on_screen(main, list_in);
    const char* q = kQueries[i % std::size(kQueries)];
    uint64_t before = look(field);
    t = Clock::now();
    // Keysyms of lower-case letters follow ASCII order, so 'k' gives XK_a + 10. The queries must
    // therefore hold only a to z.
    tap(XK_a + (q[0] - 'a'));
    const double key_ms = first_change(field, before, t);
    // Lets the results of the first letter finish drawing, so that they do not mix with those of
    // the full query.
    last_change(list, Clock::now(), 400ms);
    Clock::time_point last_key;
    for (const char* c = q + 1; *c; ++c) {
      std::this_thread::sleep_for(35ms);
      last_key = Clock::now();
      tap(XK_a + (*c - 'a'));
    }
    const double list_ms = last_change(list, last_key, 500ms);
    if (i > 0) {
      settled.push_back(settle_ms);
      if (key_ms >= 0) first_key.push_back(key_ms);
      final_list.push_back(list_ms);
    }
    tap(XK_Escape);
    if (!poll([&] { return !mapped(main); }, 5s)) std::fprintf(stderr, "round %d: not hidden\n", i);
  }
  report("floor: key into a plain GTK entry to first change", floor_key);
  report("tavik: key into the search field to first change", first_key);
  report("tavik: last key of a query to the final list", final_list);
  report("tavik: launch hotkey to the launcher settled", settled);

  settle(program.pid());
  print_memory("after showing and searching", program.pid());

  // A burst of copies while the launcher is hidden.
  if (burst > 0) {
    const auto members = family(program.pid());
    long before_all = 0;
    for (pid_t p : members) before_all += cpu_ticks(p);
    const long before_main = cpu_ticks(program.pid());
    const auto t = Clock::now();
    for (int i = 0; i < burst; ++i) {
      // The number makes every text different, and the filler runs from 200 to 3199 characters:
      // 237 for copy 1, 234 for copy 82.
      run({"xclip", "-selection", "clipboard", "-i"},
          "burst copy " + std::to_string(i) + " " + std::string(200 + (i * 37) % 3000, 'x'));
      std::this_thread::sleep_for(330ms);
    }
    // Leaves time for the work on the last copies to show up in the CPU counters.
    std::this_thread::sleep_for(1s);
    long after_all = 0;
    // The family is listed again, so a process started during the burst counts with all its CPU
    // time.
    for (pid_t p : family(program.pid())) after_all += cpu_ticks(p);
    const double seconds = ms_since(t) / 1000;
    // Turns ticks into seconds: at 100 ticks a second, 50 ticks over 100 seconds are 0.5 % of one
    // core.
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::printf(
        "burst of %d copies over %.1f s, launcher hidden: all processes %.1f %% CPU, "
        "main process alone %.1f %% CPU\n",
        burst, seconds, 100.0 * (after_all - before_all) / tick / seconds,
        100.0 * (cpu_ticks(program.pid()) - before_main) / tick / seconds);
    std::fflush(stdout);
  }
  XCloseDisplay(dpy);
  return 0;
}
