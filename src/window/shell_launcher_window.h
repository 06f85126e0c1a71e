// The launcher window platform over the shell's "main" window and the panel.
#pragma once

#include <atomic>
#include <chrono>

#include "paste/primitives.h"
#include "shell/shell.h"
#include "window/delayed_calls.h"
#include "window/last_external_pid.h"
#include "window/launcher_window_platform.h"
#include "window/shell_panel_window.h"

namespace tavik::window {

class ShellLauncherWindowPlatform : public LauncherWindowPlatform {
 public:
  ShellLauncherWindowPlatform(shell::Shell& shell, ShellPanelWindow& window, LauncherPanel& panel,
                              paste::PastePrimitives& primitives, DelayedCalls& delayed)
      : shell_(shell),
        window_(window.shell_window()),
        panel_window_(window),
        panel_(panel),
        primitives_(primitives),
        delayed_(delayed) {}

  WindowResult set_size(std::uint32_t width, std::uint32_t height) override;
  WindowResult set_position(std::int32_t x, std::int32_t y) override;
  WindowResult set_always_on_top(bool on) override;
  WindowResult show_and_focus() override;
  WindowResult hide() override;
  std::optional<ForegroundTarget> external_foreground_target() override;
  WindowResult return_focus_to(const ForegroundTarget& target) override;
  PanelResult set_non_activating(bool on) override;
  PanelResult set_pinned_shape(const std::optional<ScreenRect>& shape) override;
  PanelResult activate_for_input() override;

  // How long after a hand-back the panel checks that it let go of the keyboard.
  static inline std::chrono::milliseconds key_release_delay{150};
  // Delayed releases started and not yet handed to the main thread.
  static std::atomic<int>& pending_key_releases();

 private:
  shell::Shell& shell_;
  shell::Window& window_;
  // The same window as the panel sees it.
  ShellPanelWindow& panel_window_;
  LauncherPanel& panel_;
  paste::PastePrimitives& primitives_;
  DelayedCalls& delayed_;
};

// The window's outer size in points; nullopt when the shell cannot tell or a
// side is 0.
std::optional<shell::LogicalSize> window_outer_size(const shell::Window& window);

}  // namespace tavik::window
