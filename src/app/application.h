#pragma once

// Start-up: the setup hook that creates every piece of shared state and
// starts every background facility, in a fixed order, once, on the main
// thread, before the first event is handled.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_state/app_handle.h"
#include "autostart/autostart.h"
#include "platform/image_conversion.h"
#include "platform/input.h"
#include "platform/modifier_monitor.h"
#include "platform/pasteboard.h"
#include "platform/workspace.h"
#include "shell/shell.h"
#include "store/data_lock.h"
#include "window/launcher.h"
#include "window/launcher_window_platform.h"

namespace tavik::app {

// The desktop layer the program runs on. A missing piece leaves out what
// needs it: no pasteboard means no capture and no paste, no workspace,
// screens or panel means no launcher.
struct PlatformParts {
  std::shared_ptr<platform::Pasteboard> pasteboard;
  std::string pasteboard_error = "no pasteboard";  // why there is none
  std::shared_ptr<platform::Workspace> workspace;
  std::shared_ptr<platform::Input> input;
  std::shared_ptr<platform::ImageConverter> image_converter;
  std::shared_ptr<platform::ScreenQueries> screens;
  std::shared_ptr<window::LauncherPanel> panel;
  std::shared_ptr<autostart::LoginItemService> login_items;
  std::shared_ptr<platform::ModifierMonitors> modifier_monitors;
};

// Takes the data folder for this run, or tells why not (another instance
// holds it), with the text that start-up fails with; a refusal is logged in
// the folder's own log.
std::expected<store::DataFolderLock, std::string> claim_data_folder(
    const std::filesystem::path& data_dir);

class Application {
 public:
  Application(shell::Shell& shell, PlatformParts platform);
  ~Application();

  AppHandle& handle() { return handle_; }

  // The setup hook: every step in order; an error ends start-up.
  std::expected<void, std::string> setup();
  // The data folder claimed before the toolkit started (claim_data_folder),
  // which setup uses instead of claiming it again.
  void adopt_data_lock(store::DataFolderLock lock) { data_lock_.emplace(std::move(lock)); }

  // The single-instance callback: a second launch asks for the launcher.
  void on_second_instance(const std::vector<std::string>& argv, const std::string& cwd);

 private:
  std::expected<void, std::string> open_data();
  void read_login_item();
  void start_launch_hotkey();
  void start_ctrl_double_tap();
  std::expected<void, std::string> build_tray();
  void start_clipboard_monitor();
  std::expected<void, std::string> create_deferred_windows();

  // Held for the whole run and given up last, after the store has closed.
  std::optional<store::DataFolderLock> data_lock_;
  AppHandle handle_;
  PlatformParts platform_;
  std::unique_ptr<window::Launcher> launcher_;
};

}  // namespace tavik::app
