// The launcher window as a floating panel: whether it may take the keyboard,
// moving the keyboard into its webview, the pinned shelf's shape, and letting
// go of the keyboard after a hand-back. The X11 realization lives in
// platform/linux/panel_x11.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "platform/screens.h"

namespace tavik::platform {

// The panel's own steps fail with a bare text that callers wrap.
using PanelResult = std::expected<void, std::string>;

struct PanelPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct PanelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The window the panel works on, as far as the panel needs it. Sizes and
// positions are in points; the outer ones include any frame. Main thread.
class PanelWindow {
 public:
  virtual ~PanelWindow() = default;

  virtual PanelResult show() = 0;
  virtual PanelResult hide() = 0;
  // Raises the window and gives it (and its webview) the keyboard focus.
  virtual PanelResult set_focus() = 0;
  virtual std::expected<PanelPoint, std::string> outer_position() const = 0;
  virtual std::expected<PanelSize, std::string> outer_size() const = 0;
  virtual PanelResult set_size(PanelSize size) = 0;
  // Top-left corner in screen coordinates.
  virtual PanelResult set_position(PanelPoint position) = 0;
  // The toolkit's window behind it (a GtkWindow* on Linux; nullptr in tests).
  virtual void* native_window() const = 0;
};

// The program's main loop, for the panel steps that must run on it.
class MainThread {
 public:
  virtual ~MainThread() = default;
  // Runs fn on the main thread after the jobs posted before it. Any thread;
  // fails once the program is ending.
  virtual PanelResult post(std::function<void()> fn) = 0;
  virtual bool is_current() const = 0;
};

class LauncherPanel {
 public:
  virtual ~LauncherPanel() = default;

  // Turns the window into the launcher panel (undecorated, above other
  // windows, on every desktop, out of the task bar). Once, at start-up, on the
  // main thread; prints its own failures.
  virtual void configure(PanelWindow& window) = 0;
  // Gives the window's webview the keyboard, bringing the window to the front
  // first when asked. The result says only whether the work could be started.
  virtual PanelResult focus_webview(PanelWindow& window, bool order_front) = 0;
  // Whether the panel may take the keyboard (false while the pinned shelf is
  // not being typed into). Called with the new state after the shared switch
  // has been set.
  virtual PanelResult apply_non_activating(PanelWindow& window, bool on) = 0;
  virtual PanelResult set_pinned_shape(PanelWindow& window,
                                       const std::optional<ScreenRect>& shape) = 0;
  // Lets go of the keyboard focus this program holds before another
  // application is activated.
  virtual void drop_key_focus(PanelWindow& window) = 0;
  // The delayed check after a hand-back: when the panel still holds the
  // keyboard although it may not, it gives it up. Main thread.
  virtual void release_key_if_held(PanelWindow& window) = 0;
  // Whether a focus report no longer tells how things stand: the window
  // manager's focus reports arrive late (a loss from an earlier showing after
  // the window was shown again) or come from keyboard grabs (pressing a
  // global shortcut reports a loss although the focus stays). Main thread.
  virtual bool focus_report_is_stale(PanelWindow& window, bool gained) = 0;
};

// Whether the launcher panel may take the keyboard (initially true).
inline std::atomic<bool>& launcher_may_become_key() {
  static std::atomic<bool> value{true};
  return value;
}

}  // namespace tavik::platform
