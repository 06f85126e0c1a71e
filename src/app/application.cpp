#include "app/application.h"

#include <cstdio>

#include "app_state/shared_state.h"
#include "clipboard/capture.h"
#include "clipboard/dispatcher.h"
#include "clipboard/monitor.h"
#include "clipboard/pasteboard_access.h"
#include "commands/settings_commands.h"
#include "common/text.h"
#include "config/shared_config.h"
#include "hookmod/apply.h"
#include "hotkey/launch_hotkey.h"
#include "manifest/manifest.h"
#include "paste/primitives.h"
#include "recovery/local_log.h"
#include "recovery/recovery_notice.h"
#include "shelf/shelf.h"
#include "store/shared_store.h"
#include "store/store.h"
#include "tray/tray.h"
#include "window/launch_request.h"
#include "window/launcher_controller.h"

namespace tavik::app {
namespace {

void print_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

std::expected<store::DataFolderLock, std::string> claim_data_folder(
    const std::filesystem::path& data_dir) {
  auto locked = store::DataFolderLock::acquire(data_dir);
  if (locked) return std::move(*locked);
  // The log keeps the reason of a failed start; a failure to write it cannot
  // be reported anywhere better.
  (void)recovery::LocalLogger(recovery::local_log_path(data_dir))
      .append(recovery::LogLevel::Error, locked.error().message());
  return std::unexpected("failed to open store: " + locked.error().message());
}

Application::Application(shell::Shell& shell, PlatformParts platform)
    : handle_(shell), platform_(std::move(platform)) {
  // The platform argument has been moved from by now, so the body reads platform_ instead.
  auto& services = handle_.services();
  // Both parts are needed; if either is absent the service stays null, and
  // start_clipboard_monitor() later takes its disabled path.
  if (platform_.pasteboard && platform_.workspace) {
    services.pasteboard = std::make_shared<clipboard::PasteboardAccess>(
        platform_.pasteboard, platform_.workspace, platform_.image_converter);
  }
  if (platform_.workspace && platform_.input) {
    services.primitives =
        std::make_shared<paste::PastePrimitives>(platform_.workspace, platform_.input);
  }
  services.login_items = platform_.login_items;
  services.modifier_monitors = platform_.modifier_monitors;
}

Application::~Application() {
  // Background work ends before what it reaches: the clipboard monitor and its
  // capture workers first (a capture reports to the shell and the store; what
  // was seen gets up to 2 s to be read and stored), then the launcher; the
  // platform parts go last, with the members.
  if (auto monitor = handle_.state().try_get<clipboard::ClipboardMonitor>()) monitor->stop();
  // Looked up apart from the monitor because a run without one still has this state, holding the
  // no-op dispatcher. After a setup() that failed early neither may exist, hence the checks.
  if (auto state = handle_.state().try_get<clipboard::ClipboardMonitorState>()) {
    state->dispatcher->stop();
  }
  // The services hold a plain pointer to what launcher_ owns, so it is cleared before the launcher
  // is destroyed.
  handle_.services().launcher = nullptr;
  launcher_.reset();
}

std::expected<void, std::string> Application::setup() {
  auto& state = handle_.state();
  // This desktop has no Dock: the windows stay out of the task bar by their
  // manifest entries, so there is no activation policy to set.

  auto controller = std::make_shared<window::LauncherControllerState>();
  auto shelf_hotkeys = std::make_shared<shelf::ShelfHotkeyState>();
  state.manage(controller);
  state.manage(std::make_shared<AnnotateTargetState>());
  state.manage(std::make_shared<recovery::RecoveryNoticeState>());
  state.manage(std::make_shared<HotkeyCaptureSuspendFlag>());
  state.manage(shelf_hotkeys);

  // The launch-request listener, the main window's focus handler and the
  // launcher panel.
  if (platform_.workspace && platform_.screens && platform_.panel) {
    launcher_ = std::make_unique<window::Launcher>(handle_.shell(), *platform_.workspace,
                                                   *platform_.screens, *platform_.panel, controller,
                                                   shelf_hotkeys);
    launcher_->install();
    handle_.services().launcher = launcher_.get();
  }

  if (auto opened = open_data(); !opened) return opened;
  commands::apply_widget_theme(handle_.shell(),
                               handle_.state().get<config::SharedConfig>()->read()->theme);

  read_login_item();
  start_launch_hotkey();
  start_ctrl_double_tap();
  if (auto tray = build_tray(); !tray) return tray;
  start_clipboard_monitor();

  return create_deferred_windows();
}

std::expected<void, std::string> Application::open_data() {
  auto& state = handle_.state();
  auto data_dir = handle_.shell().data_dir();
  if (!data_dir)
    return std::unexpected("failed to resolve app data dir: " + data_dir.error().message());

  store::DataPaths paths = store::data_paths_in(*data_dir);
  const recovery::LocalLogger logger(recovery::local_log_path(*data_dir));
  state.manage(std::make_shared<recovery::LocalLogger>(logger));
  // A session that ends takes the display with it; the log keeps why the
  // program stopped.
  handle_.shell().on_display_lost([logger](const std::string& reason) {
    (void)logger.append(recovery::LogLevel::Error, reason);
  });

  // The log keeps the reason of a failed start; a failure to write it cannot
  // be reported anywhere better.
  auto store_failure = [&logger](const store::StoreError& error) {
    (void)logger.append(recovery::LogLevel::Error, error.message());
    return std::unexpected("failed to open store: " + error.message());
  };
  // Nothing in the data folder is touched before this run has it to itself.
  if (!data_lock_) {
    auto locked = claim_data_folder(paths.data_dir);
    if (!locked) return std::unexpected(locked.error());
    data_lock_.emplace(std::move(*locked));
  }

  auto opened = store::Store::open_with_recovery(paths);
  if (!opened) return store_failure(opened.error());
  auto notices = state.get<recovery::RecoveryNoticeState>();
  auto& shell = handle_.shell();
  // After a recovery: the log line and the notice (at start, or when the file
  // that took the place of the database while running was damaged too).
  auto recovered = [logger, notices, &shell](const store::DatabaseRecovery& recovery) {
    if (auto logged = logger.append_database_recovery(recovery); !logged) {
      print_line("Failed to write local recovery log: " + logged.error().message());
    }
    auto notice = recovery::recovery_notice_from(recovery);
    notices->set(notice);
    (void)shell.emit("recovery_notice", shell::Json(recovery::to_json(notice)));
  };
  if (opened->recovery) recovered(*opened->recovery);
  // A history that cannot be written loses every copy: the user is told
  // once, at start when the database opened for reading only, or at the
  // first write that finds it so.
  auto unwritable = [notices, &shell, database = paths.database_path](const std::string& reason) {
    auto notice = recovery::unwritable_store_notice(database, reason);
    if (notices->offer(notice)) {
      (void)shell.emit("recovery_notice", shell::Json(recovery::to_json(notice)));
    }
  };
  if (opened->store.read_only()) unwritable("the file or its file system is read-only");
  opened->store.watch(
      {[logger, recovered](const store::DatabaseReopened& reopened) {
         (void)logger.append(recovery::LogLevel::Warn,
                             "the history database " + to_valid_utf8(reopened.path.native()) +
                                 " was deleted or replaced while tavik ran; " +
                                 (reopened.created ? "a new empty database was started in its place"
                                                   : "the file now in its place was opened"));
         if (reopened.recovery) recovered(*reopened.recovery);
       },
       [unwritable](const store::StoreError& error) {
         unwritable(error.sqlite.message.empty() ? error.message() : error.sqlite.message);
       }});

  auto loaded = config::AppConfig::load_or_create_reporting(paths.config_path);
  if (!loaded) {
    (void)logger.append(recovery::LogLevel::Error, loaded.error().message());
    return std::unexpected("failed to load config: " + loaded.error().message());
  }
  if (loaded->quarantined) {
    if (auto logged = logger.append_config_recovery(*loaded->quarantined); !logged) {
      print_line("Failed to write local recovery log: " + logged.error().message());
    }
  }
  // Before capture starts: what an interrupted run left in the image folders.
  if (auto swept = opened->store.remove_stray_image_files(); !swept) {
    print_line("Stray image files not removed: " + swept.error().message());
  } else {
    for (const auto& folder : *swept) {
      if (folder.removed == 0) continue;
      (void)logger.append(recovery::LogLevel::Warn,
                          "removed " + std::to_string(folder.removed) +
                              " leftover image files of an interrupted run from " +
                              to_valid_utf8(folder.folder.native()));
    }
  }
  opened->store.prepare_history_search();
  state.manage(std::make_shared<store::SharedStore>(std::move(opened->store)));
  state.manage(std::make_shared<config::SharedConfig>(std::move(loaded->config)));
  return {};
}

void Application::read_login_item() {
  const auto status = platform_.login_items ? platform_.login_items->status()
                                            : autostart::LoginItemStatus::NotFound;
  const bool enabled = status == autostart::LoginItemStatus::Enabled ||
                       status == autostart::LoginItemStatus::RequiresApproval;
  // In memory only: the settings file is not written.
  handle_.state().get<config::SharedConfig>()->set_autostart_enabled(enabled);
  handle_.state().manage(
      std::make_shared<tray::AutostartStatusState>(autostart::status_from_login_item(status)));
}

std::expected<void, std::string> Application::build_tray() {
  const auto settings = handle_.state().get<config::SharedConfig>();
  auto built = tray::setup_tray(handle_.shell(), *settings->read(), [this] {
    if (!launcher_) return;
    if (auto opened = launcher_->open_settings_window(); !opened) {
      print_line("Settings window failed: " + opened.error());
    }
  });
  if (!built) return std::unexpected(built.error().message());
  handle_.state().manage(std::make_shared<TrayIcon>(TrayIcon{tray::kTrayId}));
  return {};
}

void Application::start_launch_hotkey() {
  auto slot = std::make_shared<hotkey::LaunchHotkeySlot>();
  auto& shell = handle_.shell();
  std::expected<hotkey::RegisteredLaunchHotkey, std::string> registered =
      std::unexpected(std::string());
  if (auto installed = hotkey::setup_launch_hotkey_plugin(shell); !installed) {
    registered = std::unexpected(installed.error().message());
  } else {
    const auto settings = handle_.state().get<config::SharedConfig>();
    registered = hotkey::register_launch_hotkey_text(shell, settings->read()->launch_hotkey);
  }
  if (registered) {
    slot->hotkey.emplace(std::move(*registered));
  } else {
    print_line("Launch hotkey disabled: " + registered.error());
  }
  handle_.state().manage(slot);
}

void Application::start_clipboard_monitor() {
  auto& state = handle_.state();
  auto shared_store = state.get<store::SharedStore>();
  auto settings = state.get<config::SharedConfig>();
  auto logger = state.get<recovery::LocalLogger>();
  auto pasteboard = handle_.services().pasteboard;

  std::expected<clipboard::ClipboardMonitor, clipboard::ClipboardError> monitor =
      std::unexpected(clipboard::ClipboardError::monitor_start(platform_.pasteboard_error));
  if (pasteboard) {
    // The shell outlives the application, and the capture workers are joined
    // before the application goes.
    auto on_stored = std::make_shared<std::function<void()>>(
        [&shell = handle_.shell()] { (void)shell.emit("history_updated", nullptr); });
    auto dispatcher = std::make_shared<clipboard::ClipboardCaptureUpdateDispatcher>(
        *logger, shared_store, settings, pasteboard,
        std::make_shared<clipboard::SystemCaptureClock>(), std::move(on_stored));
    monitor = clipboard::ClipboardMonitor::spawn(std::move(dispatcher), pasteboard);
  }
  if (!monitor) {
    // The paste commands still find a state for their own-write suppression;
    // nothing is captured during this run.
    print_line("Clipboard monitor disabled: " + monitor.error().message());
    state.manage(std::make_shared<clipboard::ClipboardMonitorState>(
        std::make_shared<clipboard::NoopClipboardUpdateDispatcher>()));
    return;
  }
  state.manage(monitor->state());
  state.manage(std::make_shared<clipboard::ClipboardMonitor>(std::move(*monitor)));
}

void Application::start_ctrl_double_tap() {
  handle_.state().manage(std::make_shared<hookmod::CtrlDoubleTapRuntime>());
  const auto settings = handle_.state().get<config::SharedConfig>()->snapshot();
  hookmod::apply_ctrl_double_tap_config(handle_, settings);
}

std::expected<void, std::string> Application::create_deferred_windows() {
  for (const auto& config : manifest::windows()) {
    if (config.create_at_start) continue;
    // The first window that fails ends the loop, leaving the remaining ones uncreated and setup()
    // failed.
    auto created = handle_.shell().create_window(config);
    if (!created) return std::unexpected(created.error().message());
    if (config.label == "settings") {
      // A settings page that ends while it records a hotkey never ends the
      // recording itself: end it here, or the launch hotkey stays off and the
      // double tap muted for the rest of the run.
      (*created)->on_content_ended([this] { commands::force_resume_capture_if_pending(handle_); });
    }
  }
  return {};
}

// Reaches the launcher only by this broadcast; emit() drops a failed delivery, so the caller never
// hears of one.
void Application::on_second_instance(const std::vector<std::string>& argv, const std::string& cwd) {
  handle_.emit("show-launcher-requested",
               window::to_json({paste::LaunchTrigger::SingleInstanceSignal, argv, cwd}));
}

}  // namespace tavik::app
