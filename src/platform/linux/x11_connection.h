// One connection to the X server, used by one thread only, with the helpers that
// every part of the X11 layer needs: cached atoms, a trap for protocol errors,
// waiting for events with a deadline and the server's current time.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavik::platform::x11 {

using Clock = std::chrono::steady_clock;

class Connection {
 public:
  // Opens the display named by DISPLAY; the error text says why it could not.
  static std::expected<std::unique_ptr<Connection>, std::string> open();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }

  Atom atom(std::string_view name);
  // Names of atoms (empty for an atom the server does not know), asked for in
  // one round trip and remembered.
  std::vector<std::string> atom_names(const std::vector<Atom>& atoms);

  // Next event, flushing first; waits at most until deadline. When wake_fd is
  // given and becomes readable, returns nullopt at once (the caller checks why).
  std::optional<XEvent> next_event(Clock::time_point deadline, int wake_fd = -1);
  // Next event that matches within the deadline; the others are dropped, or
  // left queued in order when keep_others is set.
  std::optional<XEvent> wait_for(Clock::time_point deadline,
                                 const std::function<bool(const XEvent&)>& match,
                                 bool keep_others = false);

  // The server's time now, read through a property change on a window of ours
  // that selects PropertyChangeMask; other events stay queued.
  Time server_time(Window own_window);

  // An unmapped window of our own for selection traffic.
  Window create_hidden_window();

  // Property contents of any format; 32-bit items are kept as unsigned long.
  struct Property {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    std::string bytes;              // format 8: the bytes; 16/32: items in native layout
    unsigned long bytes_after = 0;  // what is left on the server past max_units
  };
  // At most max_units 32-bit units of the value (0 reads only its type and
  // size, in bytes_after). A value read only in part is not removed.
  std::optional<Property> get_property(Window window, Atom property, bool remove,
                                       Atom type = AnyPropertyType, long max_units = 0x1fffffffL);
  std::optional<Window> get_window_property(Window window, std::string_view name);
  std::optional<long> get_cardinal_property(Window window, std::string_view name);
  std::vector<unsigned long> get_list_property(Window window, std::string_view name);

  int xfixes_event_base() const { return xfixes_event_base_; }
  bool has_xfixes() const { return xfixes_event_base_ >= 0; }

 private:
  explicit Connection(Display* display);
  Display* display_;
  int xfixes_event_base_ = -1;
  std::unordered_map<std::string, Atom> atoms_;
  std::unordered_map<Atom, std::string> names_;
};

// Catches the protocol errors of the calling thread's requests while it lives
// and reports whether any of them failed.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // True when no request made since the trap was set has failed (syncs with
  // the server when some request has not been answered yet).
  bool ok();
  void note(const XErrorEvent& error);

 private:
  void sync_if_pending();
  Display* display_;
  ErrorTrap* outer_;
  unsigned long first_serial_;
  int error_code_ = 0;
};

// The calling thread's own connection, opened on first use and closed when the
// thread ends.
std::expected<Connection*, std::string> thread_connection();

}  // namespace tavik::platform::x11
