#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "manifest/manifest.h"
#include "platform/fake/fake_workspace.h"
#include "test_app.h"
#include "window/fake_launcher_panel.h"
#include "window/launcher.h"
#include "window/shell_launcher_window.h"

namespace tavik::commands::testing {

// One screen of 1280 x 800 and no target windows.
class OneScreen : public window::ScreenQueries {
 public:
  std::optional<window::ScreenRect> monitor_work_area_for_target(
      std::optional<std::uint32_t>) override {
    return window::ScreenRect{0, 0, 1280, 800};
  }
  std::optional<window::ScreenRect> fallback_monitor_work_area() override {
    return window::ScreenRect{0, 0, 1280, 800};
  }
  std::optional<window::ScreenRect> window_rect_for_target(std::optional<std::uint32_t>) override {
    return std::nullopt;
  }
};

inline constexpr std::int32_t kSelfPid = 100;
inline constexpr std::int32_t kEditorPid = 4242;

// The launcher over the in-memory shell, with "main" and "settings" windows
// and an editor in front.
struct LauncherParts {
  explicit LauncherParts(TestApp& app) {
    window::ShellLauncherWindowPlatform::key_release_delay = std::chrono::milliseconds(0);
    window::last_external_pid().store(0);
    for (const char* label : {"main", "settings"}) {
      EXPECT_TRUE(app.fake.create_window(*manifest::find_window(label)));
    }
    workspace->set_self("tavik", kSelfPid);
    workspace->set_running(kEditorPid, true);
    workspace->set_frontmost(platform::FrontmostApp{kEditorPid, "editor"});
    app.state().manage(controller);
    launcher =
        std::make_unique<window::Launcher>(app.fake, *workspace, screens, panel, controller, shelf);
    launcher->install();
    app.services().launcher = launcher.get();
  }
  ~LauncherParts() {
    // The delayed key release posts from a thread of its own; let it finish.
    for (int i = 0;
         i < 400 && window::ShellLauncherWindowPlatform::pending_key_releases().load() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Shows the launcher as the launch hotkey would.
  void show() { launcher->handle_launcher_request({window::LaunchTrigger::Hotkey, {}, ""}); }

  std::shared_ptr<platform::fake::FakeWorkspace> workspace =
      std::make_shared<platform::fake::FakeWorkspace>();
  OneScreen screens;
  window::FakeLauncherPanel panel;
  std::shared_ptr<window::LauncherControllerState> controller =
      std::make_shared<window::LauncherControllerState>();
  std::shared_ptr<shelf::ShelfHotkeyState> shelf = std::make_shared<shelf::ShelfHotkeyState>();
  // Declared last, so it is destroyed first, while the workspace, screens and panel it was built
  // with still exist.
  std::unique_ptr<window::Launcher> launcher;
};

}  // namespace tavik::commands::testing
