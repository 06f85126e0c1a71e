// The operations the launcher controller performs on the launcher window.
// ShellLauncherWindowPlatform drives the real "main" window; tests use a fake.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "window/launcher_types.h"

namespace tavik::window {

using WindowResult = std::expected<void, WindowError>;
// The panel's own steps fail with a bare text that callers wrap.
using PanelResult = std::expected<void, std::string>;

class LauncherWindowPlatform {
 public:
  virtual ~LauncherWindowPlatform() = default;

  virtual WindowResult set_size(std::uint32_t width, std::uint32_t height) = 0;
  virtual WindowResult set_position(std::int32_t x, std::int32_t y) = 0;
  virtual WindowResult set_always_on_top(bool on) = 0;
  // Brings the window to the front and gives its webview the keyboard.
  virtual WindowResult show_and_focus() = 0;
  virtual WindowResult hide() = 0;
  // The application in front other than this program, or the last one seen.
  virtual std::optional<ForegroundTarget> external_foreground_target() = 0;
  // Gives the keyboard back to the target application; the panel lets go of
  // its key state shortly afterwards in any case.
  virtual WindowResult return_focus_to(const ForegroundTarget& target) = 0;

  // The panel's pinned-shelf steps.
  // On: the panel no longer takes the keyboard (a click does not focus it).
  virtual PanelResult set_non_activating(bool on) = 0;
  // Shrinks the window onto `shape` (window coordinates); none gives the
  // webview the whole window again.
  virtual PanelResult set_pinned_shape(const std::optional<ScreenRect>& shape) = 0;
  // Lets the pinned panel take the keyboard and focuses its webview.
  virtual PanelResult activate_for_input() = 0;
};

// Where things are on screen, in top-left coordinates (points).
class ScreenQueries {
 public:
  virtual ~ScreenQueries() = default;
  // The work area of the screen that shows the target's front window (the
  // frontmost application's when the target has no process). Main thread.
  virtual std::optional<ScreenRect> monitor_work_area_for_target(
      const std::optional<ForegroundTarget>& target) = 0;
  // The work area of the main screen. Main thread.
  virtual std::optional<ScreenRect> fallback_monitor_work_area() = 0;
  // The bounds of the target's front window. Any thread.
  virtual std::optional<ScreenRect> window_rect_for_target(
      const std::optional<ForegroundTarget>& target) = 0;
};

}  // namespace tavik::window
