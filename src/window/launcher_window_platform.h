// The operations the launcher controller performs on the launcher window.
// ShellLauncherWindowPlatform drives the real "main" window; tests use a fake.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "platform/launcher_panel.h"
#include "platform/screen_queries.h"
#include "window/launcher_types.h"

namespace tavik::window {

using WindowResult = std::expected<void, WindowError>;
using platform::launcher_may_become_key;
using platform::LauncherPanel;
using platform::PanelResult;
using platform::ScreenQueries;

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

}  // namespace tavik::window
