// The launcher window as a floating panel: whether it may take the keyboard,
// moving the keyboard into its webview, the pinned shelf's shape, and letting
// go of the keyboard after a hand-back. The X11 realization lives in
// platform/linux/panel_x11.
#pragma once

#include <atomic>
#include <expected>
#include <optional>
#include <string>

#include "platform/screens.h"
#include "shell/shell.h"

namespace tavik::platform {

// The panel's own steps fail with a bare text that callers wrap.
using PanelResult = std::expected<void, std::string>;

class LauncherPanel {
 public:
  virtual ~LauncherPanel() = default;

  // Turns the window into the launcher panel (undecorated, above other
  // windows, on every desktop, out of the task bar). Once, at start-up, on the
  // main thread; prints its own failures.
  virtual void configure(shell::Window& window) = 0;
  // Gives the window's webview the keyboard, bringing the window to the front
  // first when asked. The result says only whether the work could be started.
  virtual PanelResult focus_webview(shell::Window& window, bool order_front) = 0;
  // Whether the panel may take the keyboard (false while the pinned shelf is
  // not being typed into). Called with the new state after the shared switch
  // has been set.
  virtual PanelResult apply_non_activating(shell::Window& window, bool on) = 0;
  virtual PanelResult set_pinned_shape(shell::Window& window,
                                       const std::optional<ScreenRect>& shape) = 0;
  // Lets go of the keyboard focus this program holds before another
  // application is activated.
  virtual void drop_key_focus(shell::Window& window) = 0;
  // The delayed check after a hand-back: when the panel still holds the
  // keyboard although it may not, it gives it up. Main thread.
  virtual void release_key_if_held(shell::Window& window) = 0;
  // Whether a focus report no longer tells how things stand: the window
  // manager's focus reports arrive late (a loss from an earlier showing after
  // the window was shown again) or come from keyboard grabs (pressing a
  // global shortcut reports a loss although the focus stays). Main thread.
  virtual bool focus_report_is_stale(shell::Window& window, bool gained) = 0;
};

// Whether the launcher panel may take the keyboard (initially true).
inline std::atomic<bool>& launcher_may_become_key() {
  static std::atomic<bool> value{true};
  return value;
}

}  // namespace tavik::platform
