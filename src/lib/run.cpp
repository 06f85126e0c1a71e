#include "lib/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/application.h"
#include "autostart/autostart.h"
#include "commands/dispatcher.h"
#include "imaging/image.h"
#include "manifest/manifest.h"
#include "platform/lib_image_converter.h"
#include "platform/linux/modifier_monitor_x11.h"
#include "platform/linux/panel_x11.h"
#include "platform/linux/screen_queries.h"
#include "platform/linux/x11_desktop.h"
#include "platform/linux/x11_pasteboard.h"
#include "shell/gtk_shell.h"
#include "store/data_lock.h"
#include "store/data_paths.h"
#include "store/early_check.h"
#include "window/shell_panel_window.h"

namespace tavik::lib {
namespace {

// The error message in build_context_or_exit spells this size out and has to change with it.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Checks the compiled-in context: the window entries and the front end's
// page. False when it is unusable.
bool build_context() {
  try {
    if (!manifest::find_window("main")) return false;
    const auto* page = manifest::embedded_assets().find("/index.html");
    return page != nullptr && manifest::decompress(*page).has_value();
  } catch (...) {
    // An exception that left the thread's function would end the process, so it is turned into a
    // plain failure.
    return false;
  }
}

// ok points at a local of build_context_or_exit, which stays valid because that function joins the
// thread before it reads the value.
void* context_thread(void* ok) {
  *static_cast<bool*>(ok) = build_context();
  return nullptr;
}

// Builds the context on a thread with a large stack and waits for it.
void build_context_or_exit() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  bool ok = false;
  if (pthread_create(&thread, &attr, context_thread, &ok) != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::abort();
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!ok) {
    std::fprintf(stderr, "building the application context failed\n");
    std::exit(101);
  }
}

}  // namespace

app::PlatformParts linux_platform(shell::Shell& shell) {
  app::PlatformParts parts;
  if (auto pasteboard = platform::x11::make_pasteboard()) {
    parts.pasteboard = std::move(*pasteboard);
  } else {
    parts.pasteboard_error = pasteboard.error();
  }
  parts.workspace = platform::x11::make_workspace();
  parts.input = platform::x11::make_input();
  parts.image_converter = std::make_shared<platform::LibImageConverter>();
  parts.screens = platform::x11::make_screen_queries();
  parts.panel =
      platform::x11::make_launcher_panel(std::make_shared<window::ShellMainThread>(shell));
  parts.login_items = autostart::make_login_item_service();
  parts.modifier_monitors = platform::x11::make_modifier_monitors();
  return parts;
}

int run(int argc, char** argv, shell::SingleInstance* instance) {
  build_context_or_exit();
  shell::GtkShellOptions options;
  options.instance = instance;
  shell::GtkShell shell(options);  // the toolkit starts in run()
  // Another instance on the same data folder (from another runtime folder,
  // which the single-instance socket does not reach) refuses this one before
  // the toolkit opens a window. The history database's integrity check then
  // runs while the toolkit starts.
  std::optional<store::DataFolderLock> data_lock;
  if (auto dir = shell.data_dir()) {
    auto claimed = app::claim_data_folder(*dir);
    if (!claimed) {
      std::fprintf(stderr, "Failed to setup app: %s\n", claimed.error().c_str());
      return 1;
    }
    data_lock.emplace(std::move(*claimed));
    store::begin_early_integrity_check(store::data_paths_in(*dir).database_path);
  }
  std::unique_ptr<app::Application> application;
  shell.set_second_instance_handler(
      [&application](const std::vector<std::string>& args, const std::string& cwd) {
        if (application) application->on_second_instance(args, cwd);
      });
  shell.set_command_handler([&application](const shell::CommandRequest& request) {
    if (!application) {
      return shell::CommandResult(std::unexpected(shell::unknown_command_error(request.command)));
    }
    return commands::handle_command(application->handle(), request.command, &request.args);
  });
  return shell.run(argc, argv, [&application, &data_lock](shell::Shell& s) {
    application = std::make_unique<app::Application>(s, linux_platform(s));
    if (data_lock) application->adopt_data_lock(std::move(*data_lock));
    return application->setup();
  });
}

}  // namespace tavik::lib
