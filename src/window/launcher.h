// The launcher as the rest of the program uses it: the launch-request listener
// and toggle, the main window's focus handler, the window commands and the
// pin-change step that every change of the pinned state ends with.
//
// Everything but on_show_launcher_requested runs on the main thread.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "paste/primitives.h"
#include "platform/workspace.h"
#include "shelf/shelf.h"
#include "shell/shell.h"
#include "window/delayed_calls.h"
#include "window/launch_request.h"
#include "window/launcher_controller.h"
#include "window/launcher_window_platform.h"
#include "window/shell_panel_window.h"

namespace tavik::window {

inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kSettingsWindow = "settings";
inline constexpr const char* kAnnotateWindow = "annotate";

class Launcher {
 public:
  // Everything here outlives the launcher.
  Launcher(shell::Shell& shell, platform::Workspace& workspace, ScreenQueries& screens,
           LauncherPanel& panel, std::shared_ptr<LauncherControllerState> controller,
           std::shared_ptr<shelf::ShelfHotkeyState> shelf);
  // Stops listening and ends the delayed steps it started.
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Start-up: listens to "show-launcher-requested", installs the main window's
  // focus handler and turns that window into the launcher panel (when it
  // exists).
  void install();

  // The launcher window platform over "main", or null when there is none.
  std::unique_ptr<LauncherWindowPlatform> main_window_platform();

  // Listener of "show-launcher-requested", on the emitting thread: parses the
  // request and posts the toggle to the main thread.
  void on_show_launcher_requested(const shell::Json& payload);
  // The toggle.
  void handle_launcher_request(LauncherRequest request);
  // The main window's focus handler.
  void on_main_window_event(shell::WindowEvent event);

  // The window commands.
  WindowResult hide_launcher();
  std::expected<bool, WindowError> set_launcher_pinned(bool pinned);
  WindowResult activate_pinned_launcher();
  void release_pinned_launcher();
  WindowResult begin_launcher_shelf_drag();
  WindowResult begin_settings_window_drag();
  WindowResult begin_annotate_window_drag();
  std::expected<void, std::string> open_settings_window();
  void hide_settings_window();

  // Hides (and unpins) the launcher before another window of this program
  // opens; failures are printed.
  void hide_launcher_for_sibling_window();
  // Registers or releases the shelf hotkeys and emits "launcher-pinned-changed"
  // when the pinned state changed.
  void apply_launcher_pin_change(bool was_pinned, bool now_pinned);

  LauncherControllerState& controller_state() { return *controller_; }
  // The screens the launcher places itself on; the annotate window uses them too.
  ScreenQueries& screens() { return screens_; }

 private:
  WindowResult hide_or_unpin(LauncherController& controller, LauncherWindowPlatform& platform);
  WindowResult drag(const char* label);
  // The frontmost application when it is not this program.
  std::optional<ForegroundTarget> frontmost_other();
  // "main" as the panel sees it, or null when there is no such window. The
  // panel's posted steps hold on to it, so it lives as long as the launcher.
  ShellPanelWindow* main_panel_window();

  shell::Shell& shell_;
  // Over the workspace, for the frontmost application and activation.
  paste::PastePrimitives primitives_;
  ScreenQueries& screens_;
  LauncherPanel& panel_;
  std::shared_ptr<LauncherControllerState> controller_;
  std::shared_ptr<shelf::ShelfHotkeyState> shelf_;
  std::optional<shell::ListenerId> listener_;
  std::unique_ptr<ShellPanelWindow> main_panel_window_;
  // The focus hand-back's delayed key release.
  DelayedCalls delayed_;
};

}  // namespace tavik::window
