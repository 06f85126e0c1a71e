/*
 * Wraps an Xlib display so that a single thread can send requests, wait for events against a
 * deadline and learn whether a request failed. Opening a connection installs one process-wide
 * error handler, which sorts errors by two thread-local values: the innermost trap and the set of
 * displays this thread opened. A connection therefore has to be opened, used and destroyed on the
 * same thread. Property reads and atom lookups run inside a trap, so a foreign window that
 * vanishes gives an empty result instead of reaching the handler that was installed before.
 */
#include "platform/linux/x11_connection.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <unordered_set>

namespace tavik::platform::x11 {
namespace {

// Each of our connections is used by one thread, and Xlib calls the error
// handler on the thread whose request failed, so thread-local state is enough
// to tell our errors from those of the toolkit's own connection.
thread_local ErrorTrap* current_trap = nullptr;
thread_local std::unordered_set<Display*> own_displays;

// Atomic because the handler is shared by the whole process, while connections open and errors
// arrive on different threads.
std::atomic<XErrorHandler> previous_handler{nullptr};

int on_x_error(Display* display, XErrorEvent* error) {
  if (current_trap != nullptr) {
    current_trap->note(*error);
    return 0;
  }
  if (own_displays.contains(display)) {
    // An untrapped failure of ours (a window that vanished between two
    // requests): the request simply had no effect.
    return 0;
  }
  XErrorHandler previous = previous_handler.load();
  return previous != nullptr ? previous(display, error) : 0;
}

// Runs at every open, since other code may have set its own handler meanwhile. When ours was still
// in place it must not be stored as the previous one: on_x_error would then call itself without
// end for a display that is not ours.
void install_error_handler() {
  XErrorHandler before = XSetErrorHandler(on_x_error);
  if (before != on_x_error) previous_handler.store(before);
}

// Rounds up, so 0.4 ms left gives 1 and the wait does not end early. A passed deadline gives 0,
// which the callers take as the end; a negative number would make poll wait forever.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace

std::expected<std::unique_ptr<Connection>, std::string> Connection::open() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = XDisplayName(nullptr);
    return std::unexpected("cannot open X display \"" + std::string(name ? name : "") + "\"");
  }
  install_error_handler();
  return std::unique_ptr<Connection>(new Connection(display));
}

Connection::Connection(Display* display) : display_(display) {
  own_displays.insert(display_);
  int event_base = 0, error_base = 0;
  if (XFixesQueryExtension(display_, &event_base, &error_base)) {
    int major = 0, minor = 0;
    XFixesQueryVersion(display_, &major, &minor);
    // Stays -1 without a usable extension, which is what has_xfixes tests.
    if (major >= 1) xfixes_event_base_ = event_base;
  }
}

Connection::~Connection() {
  own_displays.erase(display_);
  XCloseDisplay(display_);
}

Atom Connection::atom(std::string_view name) {
  auto found = atoms_.find(std::string(name));
  if (found != atoms_.end()) return found->second;
  std::string key(name);
  // False creates an atom that does not exist yet, so a name nobody has used still gets a valid
  // atom.
  Atom value = XInternAtom(display_, key.c_str(), False);
  atoms_.emplace(std::move(key), value);
  return value;
}

// Takes what it can from the cache, then asks for the rest, each atom once: for {A, B, A} with
// nothing cached, unknown is {A, B} and the last loop fills both places of A. Results keep the
// order and length of the input, with None left as an empty name.
std::vector<std::string> Connection::atom_names(const std::vector<Atom>& atoms) {
  // Atom names never change while the server runs; the memory stays bounded.
  constexpr std::size_t kRememberedNames = 4096;
  std::vector<std::string> names(atoms.size());
  std::vector<Atom> unknown;
  for (size_t i = 0; i < atoms.size(); ++i) {
    if (atoms[i] == None) continue;
    auto found = names_.find(atoms[i]);
    if (found != names_.end()) {
      names[i] = found->second;
    } else if (std::find(unknown.begin(), unknown.end(), atoms[i]) == unknown.end()) {
      unknown.push_back(atoms[i]);
    }
  }
  if (unknown.empty()) return names;
  std::unordered_map<Atom, std::string> looked_up;
  {
    std::vector<char*> answers(unknown.size(), nullptr);
    ErrorTrap trap(display_);
    Status status =
        XGetAtomNames(display_, unknown.data(), static_cast<int>(unknown.size()), answers.data());
    bool whole = status != 0 && trap.ok();
    for (size_t i = 0; i < unknown.size(); ++i) {
      if (answers[i] == nullptr) continue;
      if (whole) looked_up.emplace(unknown[i], answers[i]);
      // Names that did arrive belong to us even when the batch failed, so they are freed either
      // way.
      XFree(answers[i]);
    }
    if (!whole) {
      // One atom the server does not know fails the whole batch: ask one by one.
      looked_up.clear();
      for (Atom atom : unknown) {
        ErrorTrap single(display_);
        char* name = XGetAtomName(display_, atom);
        if (name != nullptr) {
          if (single.ok()) looked_up.emplace(atom, name);
          XFree(name);
        }
      }
    }
  }
  // Clearing here loses nothing for this call: cached names were already copied into names, and
  // the new ones are still in looked_up.
  if (names_.size() + looked_up.size() > kRememberedNames) names_.clear();
  for (auto& [atom, name] : looked_up) names_.emplace(atom, name);
  for (size_t i = 0; i < atoms.size(); ++i) {
    if (atoms[i] == None || !names[i].empty()) continue;
    auto found = looked_up.find(atoms[i]);
    if (found != looked_up.end()) names[i] = found->second;
  }
  return names;
}

std::optional<XEvent> Connection::next_event(Clock::time_point deadline, int wake_fd) {
  for (;;) {
    // Xlib's queue comes before poll, because an event already read from the socket no longer
    // makes it readable. XPending also flushes our requests. A queued event is thus returned even
    // when the deadline has passed or wake_fd is readable.
    if (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      return event;
    }
    int wait = remaining_ms(deadline);
    if (wait == 0) return std::nullopt;
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int ready = ::poll(fds, wake_fd >= 0 ? 2 : 1, wait);
    if (ready > 0 && wake_fd >= 0 && (fds[1].revents & POLLIN) != 0) return std::nullopt;
    if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP)) != 0) return std::nullopt;
  }
}

std::optional<XEvent> Connection::wait_for(Clock::time_point deadline,
                                           const std::function<bool(const XEvent&)>& match,
                                           bool keep_others) {
  if (!keep_others) {
    for (;;) {
      std::optional<XEvent> event = next_event(deadline);
      if (!event) return std::nullopt;
      if (match(*event)) return event;
    }
  }
  // Xlib wants a plain function pointer, so the lambda captures nothing and gets match through
  // arg. It runs while Xlib scans its queue, so match must not call Xlib itself.
  auto predicate = [](Display*, XEvent* event, XPointer arg) -> Bool {
    return (*reinterpret_cast<const std::function<bool(const XEvent&)>*>(arg))(*event) ? True
                                                                                       : False;
  };
  for (;;) {
    XEvent event;
    XFlush(display_);
    if (XCheckIfEvent(
            display_, &event, predicate,
            reinterpret_cast<XPointer>(const_cast<std::function<bool(const XEvent&)>*>(&match)))) {
      return event;
    }
    int wait = remaining_ms(deadline);
    if (wait == 0) return std::nullopt;
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    if (::poll(&fd, 1, wait) > 0) XEventsQueued(display_, QueuedAfterReading);
  }
}

Time Connection::server_time(Window own_window) {
  Atom stamp = atom("_TAVIK_TIMESTAMP");
  unsigned char nothing = 0;
  // Appending zero bytes leaves the value as it was but still produces a PropertyNotify, which
  // carries the server's time.
  XChangeProperty(display_, own_window, stamp, XA_STRING, 8, PropModeAppend, &nothing, 0);
  auto event = wait_for(
      Clock::now() + std::chrono::seconds(1),
      [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == own_window &&
               e.xproperty.atom == stamp;
      },
      true);
  // CurrentTime stands for no answer within the second.
  return event ? event->xproperty.time : CurrentTime;
}

Window Connection::create_hidden_window() {
  XSetWindowAttributes attributes{};
  // Selected at creation, so no property change is missed; server_time and the INCR chunks of a
  // selection read depend on these events.
  attributes.event_mask = PropertyChangeMask;
  return XCreateWindow(display_, root(), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                       CopyFromParent, CWEventMask, &attributes);
}

std::optional<Connection::Property> Connection::get_property(Window window, Atom property,
                                                             bool remove, Atom type,
                                                             long max_units) {
  ErrorTrap trap(display_);
  Property out;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // By default the whole property in one reply: a length in 32-bit units far
  // above any value.
  int status = XGetWindowProperty(display_, window, property, 0, max_units, remove ? True : False,
                                  type, &out.type, &format, &items, &after, &data);
  bool good = status == Success && trap.ok();
  // A missing property and a failed request both give nullopt. A property that exists but is empty
  // gives a result with items 0, which the selection reader needs to recognise the end of an INCR
  // transfer.
  if (!good || out.type == None) {
    if (data != nullptr) XFree(data);
    return std::nullopt;
  }
  out.format = format;
  out.items = items;
  out.bytes_after = after;
  // Xlib hands out 32-bit items as longs: where long has 8 bytes, three items fill 24 bytes here,
  // though the server counts 12.
  size_t unit = format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
  if (data != nullptr) {
    out.bytes.assign(reinterpret_cast<const char*>(data), items * unit);
    XFree(data);
  }
  return out;
}

std::vector<unsigned long> Connection::get_list_property(Window window, std::string_view name) {
  // Far more windows, states or types than any desktop has; another client's
  // longer list is read only this far.
  constexpr long kMostListItems = 65536;
  std::optional<Property> property =
      get_property(window, atom(name), false, AnyPropertyType, kMostListItems);
  std::vector<unsigned long> out;
  // Only format 32 has the long-sized layout that the copy below relies on.
  if (!property || property->format != 32 || property->items == 0) return out;
  out.resize(property->items);
  std::memcpy(out.data(), property->bytes.data(), out.size() * sizeof(unsigned long));
  return out;
}

// Nullopt means no usable list; a stored 0 comes back as None. The property's type is not checked.
std::optional<Window> Connection::get_window_property(Window window, std::string_view name) {
  std::vector<unsigned long> values = get_list_property(window, name);
  if (values.empty()) return std::nullopt;
  return static_cast<Window>(values[0]);
}

std::optional<long> Connection::get_cardinal_property(Window window, std::string_view name) {
  std::vector<unsigned long> values = get_list_property(window, name);
  if (values.empty()) return std::nullopt;
  return static_cast<long>(values[0]);
}

// Traps nest through outer_, so they must end in reverse order of creation, as local variables do.
ErrorTrap::ErrorTrap(Display* display)
    : display_(display), outer_(current_trap), first_serial_(NextRequest(display)) {
  current_trap = this;
}

ErrorTrap::~ErrorTrap() {
  // Must come before the outer trap is restored, so that late errors of our requests still land
  // here.
  sync_if_pending();
  current_trap = outer_;
}

void ErrorTrap::note(const XErrorEvent& error) {
  // Errors of requests made before the trap was set are not ours to report.
  if (error.serial >= first_serial_) error_code_ = error.error_code;
}

void ErrorTrap::sync_if_pending() {
  // After a request with a reply every earlier error has arrived already.
  if (LastKnownRequestProcessed(display_) + 1 < NextRequest(display_)) XSync(display_, False);
}

bool ErrorTrap::ok() {
  sync_if_pending();
  return error_code_ == 0;
}

// The thread keeps ownership, so callers must neither delete the pointer nor pass it to another
// thread. A failed open stores nothing, and the next call tries again.
std::expected<Connection*, std::string> thread_connection() {
  thread_local std::unique_ptr<Connection> connection;
  if (!connection) {
    auto opened = Connection::open();
    if (!opened) return std::unexpected(opened.error());
    connection = std::move(*opened);
  }
  return connection.get();
}

}  // namespace tavik::platform::x11
