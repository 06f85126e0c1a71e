// The shell over GTK 3 and WebKitGTK 4.1. Besides the Shell interface it offers
// start(), which tests use to drive the pages without running the full event
// loop (see gtk_shell_probe.h).
#pragma once

#include <array>
#include <chrono>
#include <memory>

#include "shell/shell.h"
#include "shell/single_instance.h"

namespace tavik::shell {

struct GtkShellOptions {
  // The web content to serve; the program's own front end by default.
  const manifest::AssetTable* assets = nullptr;
  // Forward to / serve later launches over the single-instance socket.
  bool single_instance = true;
  // An instance the caller has claimed already (before loading the
  // toolkit); served once the setup hook has succeeded, stopped when run()
  // ends. Without one, start() claims its own when single_instance is set.
  SingleInstance* instance = nullptr;
};

class GtkShell : public Shell {
 public:
  explicit GtkShell(GtkShellOptions options = {});
  ~GtkShell() override;

  // Everything run() does before the setup hook: the single-instance claim, GTK,
  // the web context, and the windows marked create_at_start. Answers false when
  // this launch was forwarded to a running instance. Later launches are served
  // only once run()'s setup hook has succeeded.
  std::expected<bool, ShellError> start(int argc, char** argv);

  void set_command_handler(CommandHandler handler) override;
  void set_second_instance_handler(SecondInstanceHandler handler) override;
  int run(int argc, char** argv, SetupHook setup) override;
  std::expected<Window*, ShellError> create_window(const manifest::WindowConfig& config) override;
  Window* window(const std::string& label) override;
  ShellResult emit(const std::string& event, const Json& payload) override;
  ListenerId listen(const std::string& event, EventListener listener) override;
  void unlisten(ListenerId id) override;
  ShellResult post_to_main(std::function<void()> fn) override;
  bool is_main_thread() const override;
  void exit(int code) override;
  void on_display_lost(std::function<void(const std::string& reason)> handler) override;
  ShellResult create_tray(TrayIconConfig config) override;
  ShellResult set_tray_menu(std::vector<TrayMenuEntry> menu) override;
  ShellResult install_global_shortcuts(ShortcutHandler handler) override;
  ShellResult register_shortcut(const Shortcut& shortcut) override;
  ShellResult unregister_shortcut(const Shortcut& shortcut) override;
  bool take_save_dialog_path(const std::string& path) override;
  void set_dark_widgets(std::optional<bool> dark) override;
  std::expected<std::filesystem::path, ShellError> data_dir() const override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::shell
