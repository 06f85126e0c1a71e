// The launcher on a real X server: the GTK shell with a small page, the X11
// workspace, screens and panel, the launch hotkey registered, and the events
// the launcher emits recorded. Shared by the desktop tests and the benchmark.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hotkey/launch_hotkey.h"
#include "shell/gtk_shell_probe.h"
#include "testing/temp_dir.h"
#include "window/launcher.h"

namespace tavik::launcher_test {

using namespace std::chrono_literals;

struct WindowBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowBox&) const = default;
};

class LauncherRig {
 public:
  LauncherRig();
  ~LauncherRig();

  shell::ProbedGtkShell& shell() { return *shell_; }
  window::Launcher& launcher() { return *launcher_; }
  window::LauncherController& controller() { return controller_->controller; }
  window::ScreenQueries& screens() { return *screens_; }
  platform::Workspace& workspace() { return *workspace_; }

  // Runs the main loop until done() holds or the limit passes.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s);

  unsigned long launcher_xid();
  bool launcher_mapped();
  // Mapped, the window manager's active window, and GTK's focused window.
  bool launcher_focused();
  // The window manager's active window (0 when none).
  unsigned long active_window();
  // The launcher window's position and size on the root window.
  WindowBox launcher_box();

  // Payloads of an event the launcher emitted, in order.
  std::vector<shell::Json> events(const std::string& name);

 private:
  testing::TempDir data_home_;  // the shell's XDG_DATA_HOME
  std::unique_ptr<shell::ProbedGtkShell> shell_;
  std::unique_ptr<platform::Workspace> workspace_;
  std::unique_ptr<window::ScreenQueries> screens_;
  std::unique_ptr<window::LauncherPanel> panel_;
  std::shared_ptr<window::LauncherControllerState> controller_ =
      std::make_shared<window::LauncherControllerState>();
  std::shared_ptr<shelf::ShelfHotkeyState> shelf_ = std::make_shared<shelf::ShelfHotkeyState>();
  std::unique_ptr<window::Launcher> launcher_;
  std::optional<hotkey::RegisteredLaunchHotkey> hotkey_;
  std::mutex events_mutex_;
  std::vector<std::pair<std::string, shell::Json>> events_;
};

}  // namespace tavik::launcher_test
