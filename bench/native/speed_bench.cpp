// What a user of the real program waits for, measured on the screen of a
// private desktop as the user sees it (run it through bench/native/run.sh):
// the caret blinks as the desktop's settings say, and a change is looked for
// over the whole window, read through shared-memory grabs about every
// millisecond. A change is a grab that differs from the one it is compared
// with over more than 2 pixels in width, so a caret blink alone is none.
//
//   tavik_speed_bench entry ENTRY_WINDOW ROUNDS
//       the floor: a key typed into a plain GTK entry to the first change.
//   tavik_speed_bench page BARE_PAGE MODE ROUNDS
//       the floor: the same into a bare WebKitGTK page of the launcher's size
//       (MODE composited or cpu), and its CPU while idle and focused.
//   tavik_speed_bench program TAVIK ROUNDS LABEL [BURST]
//       the program with the history in its data folder: memory never shown,
//       the first show after start to its first paint, later shows, the launch
//       hotkey to the launcher settled (and the entrance's frames), a key to the
//       first change, the last key of a query to the final list, CPU while
//       shown and idle, memory after a show and after searching, and CPU over a
//       burst of copies while hidden.
//   tavik_speed_bench image TAVIK PNG ROUNDS
//       a copied image: the large preview to its first change and to painted;
//       annotate's Save PNG to the first change in its window and to the save
//       dialog shown.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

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
#include "platform/linux/x11_window_requests.h"
#include "x_windows.h"

using namespace tavik::desktop_test;
using Clock = std::chrono::steady_clock;

namespace {

Display* dpy = nullptr;
bool trace = false;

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

void report(const std::string& what, const std::vector<double>& v, const char* unit = "ms") {
  std::printf("%-64s median %7.1f %s  (min %.1f, max %.1f, n %zu)\n", what.c_str(), median(v), unit,
              v.empty() ? -1 : *std::min_element(v.begin(), v.end()),
              v.empty() ? -1 : *std::max_element(v.begin(), v.end()), v.size());
  std::fflush(stdout);
}

::Window find_window(::Window w, long pid, const char* role) {
  return desktop_test::find_window(dpy, w, pid, role);
}

bool mapped(::Window w) { return desktop_test::viewable(dpy, w); }
bool active(::Window w) { return desktop_test::is_active(dpy, w); }
bool poll(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return tavik::desktop_test::promptly(done, limit);
}

struct Rect {
  int x, y, w, h;
};

// The window's area on the screen, clipped to the screen.
Rect area_of(::Window w) {
  XWindowAttributes a{};
  XGetWindowAttributes(dpy, w, &a);
  int x = 0, y = 0;
  ::Window child;
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  const int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  return {x0, y0, std::min(sw, x + a.width) - x0, std::min(sh, y + a.height) - y0};
}

// The pixels of a screen area, read through shared memory.
class Grabber {
 public:
  explicit Grabber(Rect r) : r_(r) {
    const int screen = DefaultScreen(dpy);
    image_ = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap,
                             nullptr, &info_, r.w, r.h);
    info_.shmid = shmget(IPC_PRIVATE, image_->bytes_per_line * r.h, IPC_CREAT | 0600);
    info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    info_.readOnly = False;
    XShmAttach(dpy, &info_);
    XSync(dpy, False);
    shmctl(info_.shmid, IPC_RMID, nullptr);  // gone once both sides detach
  }
  ~Grabber() {
    XShmDetach(dpy, &info_);
    XSync(dpy, False);
    shmdt(info_.shmaddr);
    image_->data = nullptr;
    XDestroyImage(image_);
  }
  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;

  const Rect& rect() const { return r_; }
  // One grab, copied out.
  std::vector<uint32_t> grab() {
    XShmGetImage(dpy, DefaultRootWindow(dpy), image_, r_.x, r_.y, AllPlanes);
    std::vector<uint32_t> out(static_cast<std::size_t>(r_.w) * r_.h);
    for (int y = 0; y < r_.h; ++y)
      std::memcpy(out.data() + static_cast<std::size_t>(y) * r_.w,
                  image_->data + static_cast<std::size_t>(y) * image_->bytes_per_line, r_.w * 4);
    return out;
  }

 private:
  Rect r_;
  XImage* image_ = nullptr;
  XShmSegmentInfo info_{};
};

using Frame = std::vector<uint32_t>;

// The bounding box of the pixels in which two grabs differ (width 0: none).
struct Box {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

Box difference(const Frame& a, const Frame& b, int w) {
  Box box{w, 0, -1, -1};
  const int h = static_cast<int>(a.size()) / w;
  bool any = false;
  for (int y = 0; y < h; ++y) {
    const uint32_t* ra = a.data() + static_cast<std::size_t>(y) * w;
    const uint32_t* rb = b.data() + static_cast<std::size_t>(y) * w;
    if (std::memcmp(ra, rb, w * 4) == 0) continue;
    int l = 0, r = w - 1;
    while ((ra[l] & 0xffffff) == (rb[l] & 0xffffff) && l < r) ++l;
    while ((ra[r] & 0xffffff) == (rb[r] & 0xffffff) && r > l) --r;
    if ((ra[l] & 0xffffff) == (rb[l] & 0xffffff)) continue;
    if (!any) box.y0 = y;
    any = true;
    box.y1 = y;
    box.x0 = std::min(box.x0, l);
    box.x1 = std::max(box.x1, r);
  }
  if (!any) return Box{};
  return box;
}

// The part r of a grab of the area from.
Frame crop(const Frame& f, const Rect& from, const Rect& r) {
  Frame out(static_cast<std::size_t>(r.w) * r.h);
  for (int y = 0; y < r.h; ++y)
    std::memcpy(out.data() + static_cast<std::size_t>(y) * r.w,
                f.data() + static_cast<std::size_t>(r.y - from.y + y) * from.w + (r.x - from.x),
                r.w * 4);
  return out;
}

// A change that is more than a caret blink.
bool visible(const Box& b) { return b.width() > 2; }

void trace_box(const char* what, double ms, const Box& b) {
  if (trace)
    std::fprintf(stderr, "  %s %.0f ms: %dx%d at %d,%d\n", what, ms, b.width(), b.height(), b.x0,
                 b.y0);
}

// The time until the area differs visibly from before, or -1.
double first_change(Grabber& g, const Frame& before, Clock::time_point since,
                    std::chrono::milliseconds limit = 5s) {
  while (Clock::now() - since < limit) {
    const Frame now = g.grab();
    const Box b = difference(before, now, g.rect().w);
    if (visible(b)) {
      const double ms = ms_since(since);
      trace_box("first change", ms, b);
      return ms;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return -1;
}

struct Settle {
  double last = 0;  // the last visible change after since (0: none)
  double first = -1;
  int frames = 0;  // visible changes seen
};

// Watches the area until it has not changed visibly for quiet.
Settle settle_screen(Grabber& g, Clock::time_point since, std::chrono::milliseconds quiet,
                     std::chrono::milliseconds limit = 8s) {
  Frame seen = g.grab();
  auto changed = Clock::now();
  Settle s;
  while (Clock::now() - changed < quiet && Clock::now() - since < limit) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    Frame now = g.grab();
    const Box b = difference(seen, now, g.rect().w);
    if (!visible(b)) continue;
    seen = std::move(now);
    changed = Clock::now();
    s.last = ms_since(since);
    if (s.first < 0) s.first = s.last;
    ++s.frames;
    trace_box("change", s.last, b);
  }
  return s;
}

// How many pixels of the area, inside r (relative to the area), show
// something other than the before grab and other than black: what the page
// has painted of itself.
int painted_pixels(const Frame& before, const Frame& now, int w, Rect r) {
  int n = 0;
  for (int y = r.y; y < r.y + r.h; y += 4)
    for (int x = r.x; x < r.x + r.w; x += 4) {
      const uint32_t p = now[static_cast<std::size_t>(y) * w + x] & 0xffffff;
      const uint32_t q = before[static_cast<std::size_t>(y) * w + x] & 0xffffff;
      if (p != q && ((p >> 16 & 0xff) > 24 || (p >> 8 & 0xff) > 24 || (p & 0xff) > 24)) ++n;
    }
  return n;
}

// The time until a tenth of r shows the page's own pixels, or -1.
double first_paint(Grabber& g, const Frame& before, Rect r, Clock::time_point since,
                   std::chrono::milliseconds limit = 8s) {
  const int needed = (r.w / 4) * (r.h / 4) / 10;
  while (Clock::now() - since < limit) {
    if (painted_pixels(before, g.grab(), g.rect().w, r) >= needed) return ms_since(since);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return -1;
}

void key(KeySym sym, bool down) {
  XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), down, CurrentTime);
  XFlush(dpy);
}
void tap(KeySym sym) {
  key(sym, true);
  key(sym, false);
}
void chord(std::initializer_list<KeySym> modifiers, KeySym sym) {
  for (KeySym m : modifiers) key(m, true);
  tap(sym);
  for (KeySym m : modifiers) key(m, false);
}
void hotkey() { chord({XK_Super_L, XK_Shift_L}, XK_space); }

void activate(::Window w) {
  tavik::platform::x11::send_activation_request(dpy, w, CurrentTime);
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

long family_ticks(pid_t root) {
  long total = 0;
  for (pid_t p : family(root)) total += cpu_ticks(p);
  return total;
}

// The CPU of the process and its children over a while, in % of one core.
double cpu_percent(pid_t root, std::chrono::milliseconds over) {
  const long before = family_ticks(root);
  const auto t = Clock::now();
  std::this_thread::sleep_for(over);
  const double seconds = ms_since(t) / 1000;
  return 100.0 * (family_ticks(root) - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
         seconds;
}

double print_memory(const std::string& label, const char* when, pid_t root) {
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
  std::printf("%s: PSS, all processes, %-32s %6.1f MB  (%s )\n", label.c_str(), when,
              total / 1024.0, parts.c_str());
  std::fflush(stdout);
  return total / 1024.0;
}

// Waits until the memory of the processes stops moving (bounded).
void settle_memory(pid_t root) {
  long previous = 0;
  for (int n = 0, steady = 0; n < 40 && steady < 4; ++n) {
    std::this_thread::sleep_for(500ms);
    long now = 0;
    for (pid_t p : family(root)) now += pss_kb(p);
    steady = previous && std::labs(now - previous) < previous / 200 ? steady + 1 : 0;
    previous = now;
  }
}

// Brings a window to the front with the keyboard.
bool focus(::Window w) {
  return poll(
      [&] {
        activate(w);
        return poll([&] { return active(w); }, 300ms);
      },
      10s);
}

// Types ROUNDS letters into a focused field, each to the first change of the
// window's area.
std::vector<double> typing(::Window w, int rounds) {
  Grabber g(area_of(w));
  std::vector<double> out;
  for (int i = 0; i < rounds + 1; ++i) {
    const Frame before = g.grab();
    const auto t = Clock::now();
    tap(XK_a + i % 26);
    const double ms = first_change(g, before, t);
    if (i > 0 && ms >= 0) out.push_back(ms);
    settle_screen(g, Clock::now(), 250ms);
  }
  return out;
}

int entry_floor(const char* program, int rounds) {
  Child entry({program});
  if (!entry.wait_for_output("ready ", 20s)) return 1;
  const ::Window w = std::stoul(entry.output().substr(entry.output().find(' ') + 1));
  if (!focus(w)) std::fprintf(stderr, "the entry window is not active\n");
  std::this_thread::sleep_for(300ms);
  report("floor, plain GTK entry: key to first change", typing(w, rounds));
  return 0;
}

int page_floor(const char* program, const std::string& mode, int rounds) {
  Child page({program, mode});
  if (!page.wait_for_output("ready ", 30s)) return 1;
  const ::Window w = std::stoul(page.output().substr(page.output().find(' ') + 1));
  if (!focus(w)) std::fprintf(stderr, "the bare page is not active\n");
  std::this_thread::sleep_for(1s);
  report("floor, bare WebKitGTK page (" + mode + "): key to first change", typing(w, rounds));
  std::this_thread::sleep_for(1s);
  std::printf("floor, bare WebKitGTK page (%s): idle and focused, CPU of all processes %.1f %%\n",
              mode.c_str(), cpu_percent(page.pid(), 10s));
  std::fflush(stdout);
  return 0;
}

const char* const kQueries[] = {"kitchen", "invoice", "budget",  "garden", "printer",
                                "weekend", "review",  "summary", "deploy", "morning"};

// The palette of the 1200 by 800 launcher window.
constexpr Rect kPalette{170, 104, 860, 540};

struct Program {
  std::unique_ptr<Child> child;
  ::Window main = 0;
};

Program start_program(const char* tavik) {
  Program p;
  p.child = std::make_unique<Child>(std::vector<std::string>{tavik});
  poll([&] { return (p.main = find_window(DefaultRootWindow(dpy), p.child->pid(), "main")) != 0; },
       30s);
  return p;
}

// Shows the launcher with the hotkey; the time of the press that showed it.
std::optional<Clock::time_point> show(const Program& p) {
  for (int attempt = 0; attempt < 30; ++attempt) {
    const auto t = Clock::now();
    hotkey();
    if (poll([&] { return mapped(p.main); }, 1s)) {
      if (trace) std::fprintf(stderr, "  mapped after %.0f ms\n", ms_since(t));
      return t;
    }
  }
  return std::nullopt;
}

bool hide(const Program& p) {
  tap(XK_Escape);
  return poll([&] { return !mapped(p.main); }, 5s);
}

int program_bench(const char* tavik, int rounds, const std::string& label, int burst) {
  Program p = start_program(tavik);
  if (!p.main) {
    std::fprintf(stderr, "the launcher window did not appear\n");
    return 1;
  }
  const pid_t pid = p.child->pid();
  // Idle after start, as when a user reaches for the launcher a moment later.
  settle_memory(pid);
  const double never_shown = print_memory(label, "after start, never shown", pid);

  // The launcher window is placed at one spot each time; its area is read
  // once it has been shown.
  Grabber whole_screen(
      {0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))});
  std::vector<double> settled, entrance_fps, first_key, final_list, later_paints;
  double first_show = -1;
  for (int i = 0; i < rounds + 1; ++i) {
    std::this_thread::sleep_for(300ms);
    std::unique_ptr<Grabber> g;
    Frame before, screen_before;
    if (i > 0) {
      g = std::make_unique<Grabber>(area_of(p.main));
      before = g->grab();
    } else {
      // Where the window will lie is known only once it is shown.
      screen_before = whole_screen.grab();
    }
    auto t = show(p);
    if (!t) {
      std::fprintf(stderr, "round %d: the launcher did not come up\n", i);
      return 1;
    }
    if (i == 0) {
      g = std::make_unique<Grabber>(area_of(p.main));
      before = crop(screen_before, whole_screen.rect(), g->rect());
    }
    const double paint = first_paint(*g, before, kPalette, *t);
    const Settle s = settle_screen(*g, *t, 300ms);
    if (i == 0) {
      first_show = paint;
    } else {
      later_paints.push_back(paint);
      settled.push_back(s.last);
      if (s.last > paint && s.frames > 1)
        entrance_fps.push_back((s.frames - 1) * 1000.0 / (s.last - paint));
    }
    const char* q = kQueries[i % std::size(kQueries)];
    before = g->grab();
    t = Clock::now();
    tap(XK_a + (q[0] - 'a'));
    const double key_ms = first_change(*g, before, *t);
    settle_screen(*g, Clock::now(), 300ms);
    Clock::time_point last_key;
    for (const char* c = q + 1; *c; ++c) {
      std::this_thread::sleep_for(35ms);
      last_key = Clock::now();
      tap(XK_a + (*c - 'a'));
    }
    const double list_ms = settle_screen(*g, last_key, 400ms).last;
    if (i > 0) {
      if (key_ms >= 0) first_key.push_back(key_ms);
      final_list.push_back(list_ms);
    }
    if (!hide(p)) std::fprintf(stderr, "round %d: not hidden\n", i);
    if (i == 0) {
      settle_memory(pid);
      const double after = print_memory(label, "after one show and hide", pid);
      std::printf("%s: PSS after a show and hide minus never shown: %+.1f MB\n", label.c_str(),
                  after - never_shown);
    }
  }
  std::printf("%s: first show after start to first paint %.1f ms\n", label.c_str(), first_show);
  report(label + ": later show to first paint", later_paints);
  report(label + ": launch hotkey to the launcher settled", settled);
  report(label + ": entrance, frames drawn per second", entrance_fps, "f/s");
  report(label + ": key into the search field to first change", first_key);
  report(label + ": last key of a query to the final list", final_list);

  // Shown and left alone, the caret blinking.
  if (show(p)) {
    Grabber g(area_of(p.main));
    settle_screen(g, Clock::now(), 500ms);
    std::this_thread::sleep_for(500ms);
    std::printf("%s: shown and idle for 10 s, CPU of all processes %.1f %%\n", label.c_str(),
                cpu_percent(pid, 10s));
    std::fflush(stdout);
    hide(p);
  }
  settle_memory(pid);
  print_memory(label, "after showing and searching", pid);

  // A burst of copies while the launcher is hidden.
  if (burst > 0) {
    long before_all = family_ticks(pid);
    const long before_main = cpu_ticks(pid);
    const auto t = Clock::now();
    for (int i = 0; i < burst; ++i) {
      run({"xclip", "-selection", "clipboard", "-i"},
          "burst copy " + std::to_string(i) + " " + std::string(200 + (i * 37) % 3000, 'x'));
      std::this_thread::sleep_for(330ms);
    }
    std::this_thread::sleep_for(1s);
    const double seconds = ms_since(t) / 1000;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::printf(
        "%s: burst of %d copies over %.1f s, launcher hidden: all processes %.1f %% CPU, "
        "main process alone %.1f %% CPU\n",
        label.c_str(), burst, seconds, 100.0 * (family_ticks(pid) - before_all) / tick / seconds,
        100.0 * (cpu_ticks(pid) - before_main) / tick / seconds);
    std::fflush(stdout);
  }
  return 0;
}

// A viewable window of the process that is none of its three own.
::Window dialog_of(pid_t pid) {
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  std::function<void(::Window)> walk = [&](::Window w) {
    if (found) return;
    XWindowAttributes attributes{};
    // The windows' input-only catchers (a shaped window's) are no dialog.
    const bool drawable =
        XGetWindowAttributes(dpy, w, &attributes) && attributes.c_class == InputOutput;
    if (drawable &&
        desktop_test::cardinal(dpy, w, "_NET_WM_PID", XA_CARDINAL) ==
            static_cast<unsigned long>(pid) &&
        mapped(w) && !desktop_test::has_role(dpy, w, "main") &&
        !desktop_test::has_role(dpy, w, "settings") &&
        !desktop_test::has_role(dpy, w, "annotate")) {
      found = w;
      return;
    }
    ::Window* kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(dpy, w, &root, &parent, &kids, &n)) {
      for (unsigned i = 0; i < n && !found; ++i) walk(kids[i]);
      if (kids) XFree(kids);
    }
  };
  walk(DefaultRootWindow(dpy));
  (void)children;
  (void)count;
  return found;
}

int image_bench(const char* tavik, const char* png, int rounds) {
  Program p = start_program(tavik);
  if (!p.main) return 1;
  const pid_t pid = p.child->pid();
  const std::string db = std::string(std::getenv("XDG_DATA_HOME")) + "/app.tavik/app.db";
  settle_memory(pid);  // started up, the clipboard watched
  {
    Child owner({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png});
    if (!poll(
            [&] {
              auto n = run({"sqlite3", "-readonly", "-batch", db,
                            "SELECT count(*) FROM clipboard_items WHERE kind = 'image'"});
              return n && n->find('1') == 0;
            },
            60s)) {
      std::fprintf(stderr, "the image was not captured\n");
      return 1;
    }
  }
  std::vector<double> preview_first, preview_painted;
  for (int i = 0; i < rounds + 1; ++i) {
    std::this_thread::sleep_for(300ms);
    if (!show(p)) return 1;
    Grabber g(area_of(p.main));
    settle_screen(g, Clock::now(), 400ms);
    const Frame before = g.grab();
    const auto t = Clock::now();
    chord({XK_Shift_L}, XK_space);
    const double first = first_change(g, before, t);
    const double painted = settle_screen(g, t, 500ms).last;
    if (i > 0) {
      preview_first.push_back(first);
      preview_painted.push_back(painted);
    }
    tap(XK_Escape);  // the preview
    settle_screen(g, Clock::now(), 300ms);
    hide(p);
  }
  report("large preview of the image: Shift+Space to first change", preview_first);
  report("large preview of the image: Shift+Space to painted", preview_painted);

  // Annotate: opened from the launcher, then Save PNG with its key.
  std::vector<double> save_first, save_dialog;
  for (int i = 0; i < rounds; ++i) {
    std::this_thread::sleep_for(300ms);
    if (!show(p)) return 1;
    {
      Grabber g(area_of(p.main));
      settle_screen(g, Clock::now(), 300ms);
    }
    tap(XK_e);
    ::Window annotate = 0;
    poll(
        [&] {
          annotate = find_window(DefaultRootWindow(dpy), pid, "annotate");
          return annotate && mapped(annotate);
        },
        10s);
    if (!annotate) {
      std::fprintf(stderr, "annotate did not come up\n");
      return 1;
    }
    Grabber g(area_of(annotate));
    settle_screen(g, Clock::now(), 700ms);
    const Frame before = g.grab();
    const auto t = Clock::now();
    chord({XK_Control_L}, XK_s);
    const double first = first_change(g, before, t, 10s);
    ::Window dialog = 0;
    poll([&] { return (dialog = dialog_of(pid)) != 0; }, 20s);
    const double shown = dialog ? ms_since(t) : -1;
    save_first.push_back(first);
    save_dialog.push_back(shown);
    std::this_thread::sleep_for(500ms);
    tap(XK_Escape);  // the dialog
    poll([&] { return dialog_of(pid) == 0; }, 5s);
    std::this_thread::sleep_for(300ms);
    focus(annotate);
    tap(XK_Escape);  // annotate
    poll([&] { return !mapped(annotate); }, 5s);
  }
  report("annotate Save PNG: key to first change in its window", save_first);
  report("annotate Save PNG: key to the save dialog shown", save_dialog);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  trace = std::getenv("TAVIK_BENCH_TRACE") != nullptr;
  const std::string what = argc > 1 ? argv[1] : "";
  dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  int status = 2;
  if (what == "entry" && argc >= 4) {
    status = entry_floor(argv[2], std::atoi(argv[3]));
  } else if (what == "page" && argc >= 5) {
    status = page_floor(argv[2], argv[3], std::atoi(argv[4]));
  } else if (what == "program" && argc >= 5) {
    status = program_bench(argv[2], std::atoi(argv[3]), argv[4], argc > 5 ? std::atoi(argv[5]) : 0);
  } else if (what == "image" && argc >= 5) {
    status = image_bench(argv[2], argv[3], std::atoi(argv[4]));
  } else {
    std::fprintf(stderr,
                 "usage: tavik_speed_bench entry ENTRY_WINDOW ROUNDS\n"
                 "       tavik_speed_bench page BARE_PAGE composited|cpu ROUNDS\n"
                 "       tavik_speed_bench program TAVIK ROUNDS LABEL [BURST]\n"
                 "       tavik_speed_bench image TAVIK PNG ROUNDS\n");
  }
  XCloseDisplay(dpy);
  return status;
}
