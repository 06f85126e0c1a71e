/*
 * Turns XInput 2 raw key and button events into modifier changes for one handler. install()
 * selects the events on a fresh connection and gives that connection to a monitor, which reads the
 * keyboard's present state and then attaches a GLib source to the default main context. From there
 * the main loop calls drain(), which passes raw events to on_raw(). That updates the keys down,
 * the held count per role and the press count, and calls the handler when the combined flags
 * differ from the last ones.
 */
#include "platform/linux/modifier_monitor_x11.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <glib.h>

#include <array>
#include <bitset>
#include <cstdio>
#include <exception>

#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_desktop.h"

namespace tavik::platform::x11 {
namespace {

// The order matters: the values index kRoleFlag and held_, which have five entries. Key is 0 and
// has no flag, and CapsLock stays last because it has no entry in either.
enum class Role : std::uint8_t { Key, Shift, Control, Option, Command, CapsLock };

Role role_of(KeySym sym) {
  switch (sym) {
    case XK_Shift_L:
    case XK_Shift_R:
      return Role::Shift;
    case XK_Control_L:
    case XK_Control_R:
      return Role::Control;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift:
      return Role::Option;
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
      return Role::Command;
    case XK_Caps_Lock:
      return Role::CapsLock;
    default:
      return Role::Key;
  }
}

constexpr std::uint32_t kRoleFlag[] = {0, modifier::kShift, modifier::kControl, modifier::kOption,
                                       modifier::kCommand};

class X11ModifierMonitor;

// The GLib source that reads the monitor's connection on the main thread.
struct XSource {
  // Must stay the first member: GLib allocates the whole XSource but hands out a GSource pointer,
  // and the casts between the two rely on a shared address.
  GSource base;
  GPollFD fd;
  X11ModifierMonitor* monitor;
};

class X11ModifierMonitor : public ModifierMonitor {
 public:
  X11ModifierMonitor(std::unique_ptr<Connection> connection, int opcode,
                     ModifierChangeHandler handler)
      : connection_(std::move(connection)), opcode_(opcode), handler_(std::move(handler)) {
    Display* display = connection_->display();
    // The events were selected before this snapshot, so a key pressed in between appears in both.
    // on_raw() then finds it already down and drops the second sighting.
    read_keyboard();
    static GSourceFuncs funcs = {&prepare, &check, &dispatch, nullptr, nullptr, nullptr};
    source_ = reinterpret_cast<XSource*>(g_source_new(&funcs, sizeof(XSource)));
    source_->monitor = this;
    source_->fd.fd = ConnectionNumber(display);
    source_->fd.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
    g_source_add_poll(&source_->base, &source_->fd);
    g_source_set_name(&source_->base, "tavik modifier monitor");
    g_source_attach(&source_->base, nullptr);
  }

  ~X11ModifierMonitor() override {
    // Destroying detaches the source from the main context, and the unref gives up our reference.
    // Both happen before connection_ is destroyed, so no dispatch can reach a closed display.
    g_source_destroy(&source_->base);
    g_source_unref(&source_->base);
  }

  std::uint64_t press_count() const override { return presses_; }

 private:
  static gboolean prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    // Xlib may have read events into its own queue while waiting for a reply, as in read_roles().
    // The socket then has nothing left to poll, and without this test those events would wait for
    // the next one to arrive.
    return XEventsQueued(reinterpret_cast<XSource*>(source)->monitor->display(), QueuedAlready) > 0;
  }
  static gboolean check(GSource* source) {
    auto* s = reinterpret_cast<XSource*>(source);
    // A lost connection is dispatched too: reading it reports the loss.
    return (s->fd.revents & (G_IO_IN | G_IO_HUP | G_IO_ERR)) != 0 ||
           XEventsQueued(s->monitor->display(), QueuedAlready) > 0;
  }
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<XSource*>(source)->monitor->drain();
    return G_SOURCE_CONTINUE;
  }

  Display* display() const { return connection_->display(); }

  // The roles of the keyboard's keys.
  void read_roles() {
    Display* d = display();
    roles_.fill(Role::Key);
    int min = 0, max = 0;
    XDisplayKeycodes(d, &min, &max);
    for (int code = std::max(min, 0); code <= std::min(max, 255); ++code) {
      // Group 0 and level 0 give the unshifted symbol of the first layout, so a key's role does
      // not depend on the active layout or on Shift. Keycodes outside the server's range keep
      // Role::Key.
      roles_[code] = role_of(XkbKeycodeToKeysym(d, static_cast<KeyCode>(code), 0, 0));
    }
  }

  // The modifier keys held, counted by role from the keys down.
  void count_held() {
    // Rebuilt from the keys down instead of adjusted, because a remapped key may have changed role
    // while held, and its release must lower the counter that includes it.
    held_.fill(0);
    for (int code = 0; code < 256; ++code) {
      if (down_.test(code) && roles_[code] != Role::Key && roles_[code] != Role::CapsLock) {
        ++held_[static_cast<int>(roles_[code])];
      }
    }
  }

  // The keyboard as it stands when the monitor starts: roles, keys down, lock.
  void read_keyboard() {
    Display* d = display();
    read_roles();
    char keys[32] = {};
    XQueryKeymap(d, keys);
    down_.reset();
    for (int code = 0; code < 256; ++code) {
      // The keymap holds one bit per keycode: keycode 50 is bit 2 of byte 6.
      if ((keys[code / 8] & (1 << (code % 8))) != 0) down_.set(code);
    }
    count_held();
    XkbStateRec state{};
    // Caps Lock follows the lock state, not the key, so it is read once here and then toggled by
    // presses.
    caps_locked_ =
        XkbGetState(d, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask) != 0;
    flags_ = current_flags();
  }

  std::uint32_t current_flags() const {
    std::uint32_t flags = caps_locked_ ? modifier::kCapsLock : 0;
    for (int role = 1; role <= static_cast<int>(Role::Command); ++role) {
      if (held_[role] > 0) flags |= kRoleFlag[role];
    }
    return flags;
  }

  // The server's 32-bit millisecond clock, carried on past its wrap.
  std::uint64_t extend_time(Time time) {
    const auto now = static_cast<std::uint32_t>(time);
    // A large step back means the clock wrapped: from 0xFFFFFFF0 to 0x10 the difference is
    // 0xFFFFFFE0, so 2^32 is added. A small one, such as from 1000 to 990, is a late timestamp and
    // adds nothing.
    if (seen_time_ && now < last_time_ && last_time_ - now > 0x80000000u) wraps_ += 1ull << 32;
    seen_time_ = true;
    last_time_ = now;
    return wraps_ + now;
  }

  void drain() {
    Display* d = display();
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == MappingNotify) {
        // A new keymap (another keyboard took over, or a client remapped a
        // key). The keys down stay as the event stream told them: asking the
        // server now would count a press still queued behind this event.
        XRefreshKeyboardMapping(&event.xmapping);
        read_roles();
        count_held();
        continue;
      }
      if (event.type != GenericEvent || event.xcookie.extension != opcode_) continue;
      if (!XGetEventData(d, &event.xcookie)) continue;
      // Catching here lets XFreeEventData() run after a handler throws, and keeps the exception
      // from unwinding through GLib's C frames.
      try {
        on_raw(event.xcookie.evtype, *static_cast<const XIRawEvent*>(event.xcookie.data));
      } catch (const std::exception& e) {
        // The main loop goes on; so does the monitor.
        std::fprintf(stderr, "Control double-tap monitor failed: %s\n", e.what());
      }
      XFreeEventData(d, &event.xcookie);
    }
  }

  void on_raw(int type, const XIRawEvent& raw) {
    if (type == XI_RawButtonPress) {
      // Buttons 4 to 7 are scroll steps, not presses.
      if (raw.detail < 4 || raw.detail > 7) ++presses_;
      return;
    }
    if (type != XI_RawKeyPress && type != XI_RawKeyRelease) return;
    if (raw.detail < 0 || raw.detail > 255) return;
    const int code = raw.detail;
    const Role role = roles_[code];
    if (type == XI_RawKeyPress) {
      // A key already down repeats; it is not a new press.
      if ((raw.flags & XIKeyRepeat) != 0 || down_.test(code)) return;
      down_.set(code);
      // An ordinary key does not call the handler. It raises presses_, which the next
      // ModifierChange carries, so the handler can tell that something was pressed between two
      // modifier changes.
      if (role == Role::Key) {
        ++presses_;
        return;
      }
      if (role == Role::CapsLock) {
        caps_locked_ = !caps_locked_;
      } else {
        ++held_[static_cast<int>(role)];
      }
    } else {
      // Some clients report a release twice: only the first one counts.
      if (!down_.test(code)) return;
      down_.reset(code);
      if (role == Role::Key || role == Role::CapsLock) return;
      --held_[static_cast<int>(role)];
    }
    const std::uint32_t flags = current_flags();
    // With both Shift keys down the count is 2. Pressing the second or releasing one of them
    // leaves the flags as they were, so nothing is reported.
    if (flags == flags_) return;
    flags_ = flags;
    handler_(ModifierChange{extend_time(raw.time), flags, presses_});
  }

  std::unique_ptr<Connection> connection_;
  int opcode_;
  ModifierChangeHandler handler_;
  XSource* source_ = nullptr;
  std::array<Role, 256> roles_{};
  std::bitset<256> down_;
  std::array<int, 5> held_{};
  bool caps_locked_ = false;
  std::uint32_t flags_ = 0;
  std::uint64_t presses_ = 0;
  bool seen_time_ = false;
  std::uint32_t last_time_ = 0;
  std::uint64_t wraps_ = 0;
};

class X11ModifierMonitors : public ModifierMonitors {
 public:
  std::expected<std::unique_ptr<ModifierMonitor>, std::string> install(
      ModifierChangeHandler handler) override {
    if (!on_main_thread()) return std::unexpected("not on the main thread");
    auto opened = Connection::open();
    if (!opened) return std::unexpected(opened.error());
    Display* display = (*opened)->display();
    int opcode = 0, event = 0, error = 0;
    // The opcode is kept because GenericEvent is shared by extensions, and drain() needs it to
    // recognise XInput's events.
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
      return std::unexpected("the X server has no XInput extension");
    }
    // 2.1 and later deliver raw events during other clients' grabs too.
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2) {
      return std::unexpected("the X server's XInput is older than 2.0");
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    {
      // Selecting events has no reply, so a refusal arrives later as an X error. XSync() brings it
      // in while the trap is still in place.
      ErrorTrap trap(display);
      XISelectEvents(display, (*opened)->root(), &mask, 1);
      XSync(display, False);
      if (!trap.ok()) return std::unexpected("the X server refused the XInput raw events");
    }
    return std::make_unique<X11ModifierMonitor>(std::move(*opened), opcode, std::move(handler));
  }
};

}  // namespace

std::unique_ptr<ModifierMonitors> make_modifier_monitors() {
  return std::make_unique<X11ModifierMonitors>();
}

}  // namespace tavik::platform::x11
