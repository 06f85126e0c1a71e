#include "platform/linux/x11_desktop.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_window_requests.h"
#include "platform/linux/x11_windows.h"

namespace tavik::platform::x11 {

// On Linux the first thread's id equals the process id; other threads have different ids.
bool on_main_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

namespace {

// How long activation waits for the window manager to act.
constexpr auto kActivationWait = std::chrono::milliseconds(500);

// Signal 0 delivers nothing and just checks the target. EPERM means that the process exists but
// belongs to someone else. The pid > 0 test matters because kill takes 0 and negative numbers as
// process groups.
bool process_exists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// Whether the X input focus lies in `window` or below it.
bool focus_within(Connection& connection, Window window) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(connection.display(), &focus, &revert);
  // Toolkits often focus a child window, so the walk climbs from the focus window through its
  // parents until it meets `window`. Reaching the root, or a focus of None or PointerRoot, means
  // the focus is elsewhere.
  for (Window w = focus; w != None && w != PointerRoot && w != connection.root();) {
    if (w == window) return true;
    Window parent = None, root_return = None, *children = nullptr;
    unsigned int count = 0;
    // The window can be destroyed between two steps of the climb; the trap turns that error into a
    // plain "no".
    ErrorTrap trap(connection.display());
    Status status = XQueryTree(connection.display(), w, &root_return, &parent, &children, &count);
    if (children != nullptr) XFree(children);
    if (!status || !trap.ok()) return false;
    w = parent;
  }
  return false;
}

// A window manager publishes the new active window before the keyboard focus
// has moved there, and keys posted in between go nowhere: give the focus the
// rest of the activation time to follow.
void wait_for_focus(Connection& connection, Window window, Clock::time_point deadline) {
  while (!focus_within(connection, window) && Clock::now() < deadline) {
    // The match accepts nothing and the events are kept, so this is a pause of at most 10 ms that
    // loses no event. On timeout the function simply returns; the caller is not told.
    connection.wait_for(
        std::min(deadline, Clock::now() + std::chrono::milliseconds(10)),
        [](const XEvent&) { return false; }, true);
  }
}

class X11Workspace : public Workspace {
 public:
  std::optional<FrontmostApp> frontmost_app() override {
    auto connection = thread_connection();
    if (!connection) return std::nullopt;
    std::optional<Window> window = active_window(**connection);
    if (!window) return std::nullopt;
    FrontmostApp app;
    std::optional<pid_t> pid = window_pid(**connection, *window);
    // A window that does not tell its process gives pid 0. That differs from our own pid, so its
    // identifier is still looked up.
    app.pid = pid.value_or(0);
    if (app.pid != self_pid()) app.app_id = app_id(app_identity(**connection, *window, app.pid));
    return app;
  }

  std::optional<std::string> self_app_id() override { return std::nullopt; }

  std::int32_t self_pid() override { return ::getpid(); }

  bool is_running(std::int32_t pid) override {
    if (!process_exists(pid)) return false;
    auto connection = thread_connection();
    // A process without a window found for it counts as not running, in line with activate(),
    // which needs a window as its target.
    return connection && topmost_window_of(**connection, pid).has_value();
  }

  ActivationResult activate(std::int32_t pid) override {
    if (pid <= 0 || pid == self_pid() || !process_exists(pid)) return ActivationResult::NotRunning;
    auto opened = thread_connection();
    if (!opened) return ActivationResult::Rejected;
    Connection& connection = **opened;
    std::optional<Window> target = topmost_window_of(connection, pid);
    if (!target) return ActivationResult::NotRunning;
    Display* display = connection.display();
    Window root = connection.root();
    auto deadline = Clock::now() + kActivationWait;
    if (active_window(connection) == target) {
      wait_for_focus(connection, *target, deadline);
      return ActivationResult::Activated;
    }

    XSelectInput(display, root, PropertyChangeMask);
    send_activation_request(display, *target, CurrentTime,
                            active_window(connection).value_or(None));
    XFlush(display);

    const Atom active = connection.atom("_NET_ACTIVE_WINDOW");
    bool done = false;
    while (!(done = active_window(connection) == target) && Clock::now() < deadline) {
      connection.wait_for(deadline, [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == root && e.xproperty.atom == active;
      });
    }
    XSelectInput(display, root, NoEventMask);
    XFlush(display);
    if (done) wait_for_focus(connection, *target, deadline);
    return done ? ActivationResult::Activated : ActivationResult::Rejected;
  }
};

// Counts key and button presses anywhere through XInput 2 raw events, on a
// thread and connection of its own; destroying it stops and joins the thread.
class PressCounter {
 public:
  static std::unique_ptr<PressCounter> start() {
    std::unique_ptr<PressCounter> counter(new PressCounter());
    if (!counter->begin()) return nullptr;
    return counter;
  }
  ~PressCounter() {
    // The flag must be set before the wake-up, because the woken thread tests it next. The eventfd
    // is not drained, so the wake-up holds even if the thread was not yet waiting. The join comes
    // before the close, as the thread still polls the descriptor.
    stopping_.store(true);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    ::close(wake_fd_);
  }
  std::uint64_t count() const { return count_.load(); }

 private:
  PressCounter() = default;
  bool begin() {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) return false;
    auto opened = Connection::open();
    if (!opened) return false;
    connection_ = std::move(*opened);
    Display* display = connection_->display();
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode_, &event, &error)) return false;
    int major = 2, minor = 0;
    // The client has to announce its XInput 2 version before using the extension; raw events exist
    // from 2.0 on.
    if (XIQueryVersion(display, &major, &minor) != Success) return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    // Raw events are delivered on root windows. Selecting the master devices avoids a second event
    // for the same press from the physical device behind them.
    XISelectEvents(display, connection_->root(), &mask, 1);
    // Makes sure the server has the selection before start() returns. From the thread's start
    // until its join, the connection belongs to that thread.
    XSync(display, False);
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  void run() {
    while (!stopping_.load()) {
      // The hour is no limit on counting: when it runs out, next_event gives nullopt and the loop
      // waits again. A write to wake_fd_ ends the wait early.
      std::optional<XEvent> event =
          connection_->next_event(Clock::now() + std::chrono::hours(1), wake_fd_);
      if (!event || event->type != GenericEvent || event->xcookie.extension != opcode_) continue;
      // The event type is in the cookie's header, so the payload, which would say which key it
      // was, is not fetched.
      if (event->xcookie.evtype == XI_RawKeyPress || event->xcookie.evtype == XI_RawButtonPress) {
        count_.fetch_add(1);
      }
    }
  }

  std::unique_ptr<Connection> connection_;
  int opcode_ = 0;
  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> count_{0};
  std::thread thread_;
};

struct Modifier {
  std::uint32_t bit;  // as the posted events name it
  KeySym key;
};
// The keys that give each modifier of a posted event.
constexpr Modifier kPostedModifiers[] = {
    {modifier::kCommand, XK_Control_L},
    {modifier::kControl, XK_Control_L},
    {modifier::kShift, XK_Shift_L},
    {modifier::kOption, XK_Alt_L},
};

class X11Input : public Input {
 public:
  // Turns each event into a press or release of the V key; the event supplies the direction and
  // the modifiers. For a Command down and up pair the order is Control down, V down, V up, Control
  // up.
  bool post_key_events(std::span<const KeyEvent> events) override {
    auto opened = thread_connection();
    if (!opened || !is_trusted()) return false;
    Display* display = (*opened)->display();
    KeyCode v = XKeysymToKeycode(display, XK_v);
    if (v == 0) v = XKeysymToKeycode(display, XK_V);
    if (v == 0) return false;

    // Modifier keys the user still holds would join the keystroke: lift them
    // for its length and put them back afterwards.
    std::vector<KeyCode> held = held_modifier_keys(display);
    for (KeyCode key : held) XTestFakeKeyEvent(display, key, False, CurrentTime);

    std::vector<KeyCode> pressed;  // the modifier keys we hold down
    // Moves from the modifiers we hold to the wanted set by sending just the differences, so a
    // modifier shared by consecutive events stays down between them. An empty set releases all of
    // ours.
    auto hold = [&](const std::vector<KeyCode>& wanted) {
      for (auto it = pressed.begin(); it != pressed.end();) {
        if (std::find(wanted.begin(), wanted.end(), *it) == wanted.end()) {
          XTestFakeKeyEvent(display, *it, False, CurrentTime);
          it = pressed.erase(it);
        } else {
          ++it;
        }
      }
      for (KeyCode key : wanted) {
        if (std::find(pressed.begin(), pressed.end(), key) != pressed.end()) continue;
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        pressed.push_back(key);
      }
    };
    bool ok = true;
    for (const KeyEvent& event : events) {
      std::vector<KeyCode> wanted;
      for (const Modifier& m : kPostedModifiers) {
        if ((event.modifiers & m.bit) == 0) continue;
        KeyCode key = XKeysymToKeycode(display, m.key);
        if (key == 0) {
          ok = false;
          continue;
        }
        // Two bits can lead to one key: Command and Control both give the left Control key, which
        // must be pressed once.
        if (std::find(wanted.begin(), wanted.end(), key) == wanted.end()) wanted.push_back(key);
      }
      hold(wanted);
      XTestFakeKeyEvent(display, v, event.down ? True : False, CurrentTime);
    }
    // Ours are released before the user's are restored. Both may include the same key, and the
    // opposite order would leave that key up although the user still holds it.
    hold({});
    for (KeyCode key : held) XTestFakeKeyEvent(display, key, True, CurrentTime);
    XSync(display, False);
    return ok;
  }

  std::uint32_t modifier_flags() override {
    auto opened = thread_connection();
    if (!opened) return 0;
    XkbStateRec state{};
    if (XkbGetState((*opened)->display(), XkbUseCoreKbd, &state) != Success) return 0;
    std::uint32_t flags = 0;
    // These are the effective modifiers, so latched and locked ones count too, not just keys
    // physically down. Mod1 is taken as Alt and Mod4 as Super, their customary places.
    if (state.mods & ShiftMask) flags |= modifier::kShift;
    if (state.mods & ControlMask) flags |= modifier::kControl;
    if (state.mods & Mod1Mask) flags |= modifier::kOption;
    if (state.mods & Mod4Mask) flags |= modifier::kCommand;
    return flags;
  }

  std::optional<std::uint64_t> input_press_count() override {
    std::lock_guard lock(counter_mutex_);
    if (!counter_tried_) {
      // Set before the attempt, so a failed start is not repeated and later calls return nullopt
      // at once. The count begins at 0 with the first call, so it has meaning as a difference
      // between two readings.
      counter_tried_ = true;
      counter_ = PressCounter::start();
    }
    if (!counter_) return std::nullopt;
    return counter_->count();
  }

  bool is_trusted() override {
    auto opened = thread_connection();
    if (!opened) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension((*opened)->display(), &event, &error, &major, &minor);
  }

  void request_trust() override {}

  std::optional<std::string> open_trust_settings() override {
    return "this desktop has no accessibility permission to grant";
  }

 private:
  std::mutex counter_mutex_;
  bool counter_tried_ = false;
  std::unique_ptr<PressCounter> counter_;  // started on first use

  // Keys now down that give Shift, Control, Alt (Mod1) or Super (Mod4).
  static std::vector<KeyCode> held_modifier_keys(Display* display) {
    std::vector<KeyCode> held;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr) return held;
    // Lock and the remaining modifier rows are left out, so Caps Lock is not touched by the
    // lifting and restoring.
    for (int mod : {ShiftMapIndex, ControlMapIndex, Mod1MapIndex, Mod4MapIndex}) {
      for (int i = 0; i < map->max_keypermod; ++i) {
        // The map has one row of max_keypermod entries per modifier, padded with 0. With 4 per
        // row, Mod1 (index 3) takes entries 12 to 15.
        KeyCode key = map->modifiermap[mod * map->max_keypermod + i];
        // The keymap holds one bit per keycode: key 37 is bit 5 of byte 4. The search in held
        // drops a key listed under two modifiers, which would otherwise be released and pressed
        // twice.
        if (key != 0 && (keys[key / 8] & (1 << (key % 8))) != 0 &&
            std::find(held.begin(), held.end(), key) == held.end()) {
          held.push_back(key);
        }
      }
    }
    XFreeModifiermap(map);
    return held;
  }
};

}  // namespace

std::unique_ptr<Workspace> make_workspace() { return std::make_unique<X11Workspace>(); }
std::unique_ptr<Input> make_input() { return std::make_unique<X11Input>(); }

}  // namespace tavik::platform::x11
