// An in-memory shell for tests of commands and start-up: windows are records,
// posted jobs wait in a queue until run_posted(), emitted events are logged.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "shell/bridge.h"
#include "shell/shell.h"

namespace tavik::shell {

class FakeWindow : public Window {
 public:
  explicit FakeWindow(const manifest::WindowConfig& config);

  const std::string& label() const override { return label_; }
  ShellResult show() override;
  ShellResult hide() override;
  ShellResult set_focus() override;
  ShellResult set_size(LogicalSize size) override;
  ShellResult set_position(LogicalPosition position) override;
  ShellResult set_always_on_top(bool on) override;
  std::expected<bool, ShellError> is_visible() const override;
  std::expected<LogicalSize, ShellError> outer_size() const override;
  std::expected<LogicalPosition, ShellError> outer_position() const override;
  std::expected<double, ShellError> scale_factor() const override;
  ShellResult start_dragging() override;
  void on_event(WindowEventHandler handler) override;
  void on_content_ended(std::function<void()> handler) override;
  void* native_window() const override { return nullptr; }
  void* native_webview() const override { return nullptr; }

  // Test controls and observations.
  void deliver(WindowEvent event);  // runs the handlers as the shell would
  void end_content();               // the page's web content ended
  // The next call of the named operation ("show", "hide", "set_focus", "set_size",
  // "set_position", "set_always_on_top", "is_visible", "start_dragging") fails
  // with this text; every later call too, until cleared with an empty text.
  void fail(const std::string& operation, const std::string& text);
  bool visible = false;
  bool focused = false;
  bool always_on_top = false;
  LogicalSize size;
  LogicalPosition position;
  double scale = 1.0;
  int drags = 0;
  bool resizable = false;
  bool skip_taskbar = false;
  std::string title;
  std::string url;
  std::vector<std::string> calls;  // operation names in call order

 private:
  std::optional<ShellError> failure(const std::string& operation);
  std::string label_;
  std::map<std::string, std::string> failures_;
  std::vector<WindowEventHandler> handlers_;
  std::vector<std::function<void()>> content_ended_handlers_;
};

class FakeShell : public Shell {
 public:
  FakeShell();

  void set_command_handler(CommandHandler handler) override;
  void set_second_instance_handler(SecondInstanceHandler handler) override;
  // Creates the start windows, runs the hook, then runs posted jobs until exit()
  // or until none are left. Returns the exit code (0 when exit() was not called,
  // 1 when the hook failed).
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
  void set_dark_widgets(std::optional<bool> dark) override { dark_widgets = dark; }
  std::expected<std::filesystem::path, ShellError> data_dir() const override;

  // Test controls and observations.
  FakeWindow* fake_window(const std::string& label);
  // Calls the command handler as the bridge would, on this thread;
  // "plugin:dialog|save" is answered with save_dialog_answer, which is then
  // granted one write.
  CommandResult invoke(const std::string& window, const std::string& command, Json args);
  // Runs queued main-thread jobs (also those they post) until the queue is empty;
  // returns how many ran.
  int run_posted();
  std::size_t posted_count() const;
  void choose_tray_item(const std::string& id);
  void press_shortcut(const Shortcut& shortcut, ShortcutState state);
  void second_instance(const std::vector<std::string>& argv, const std::string& cwd);
  // Tells the display-loss handler that the display went away (the program
  // is not ended here).
  void lose_display(const std::string& reason);

  struct Emitted {
    std::string event;
    Json payload;
  };
  std::vector<Emitted> emitted() const;
  void clear_emitted();
  std::optional<int> exit_code() const;

  std::filesystem::path data_directory;  // what data_dir() answers
  std::optional<std::string> data_dir_error;
  std::optional<std::string> tray_error;               // create_tray fails with it
  std::optional<std::string> shortcuts_install_error;  // install_global_shortcuts fails
  std::set<std::string> taken_shortcuts;               // codes+mods rendered by describe()
  std::optional<std::string> window_create_error;      // create_window fails with it
  std::vector<Shortcut> registered_shortcuts;
  std::optional<std::string> save_dialog_answer;  // the path the user "chooses"
  std::vector<Json> save_dialog_requests;         // the options of each dialog
  std::optional<TrayIconConfig> tray;
  std::optional<bool> dark_widgets;  // as last set

  static std::string describe(const Shortcut& shortcut);  // e.g. "Control+Alt+Digit1"

 private:
  mutable std::mutex mutex_;
  std::thread::id main_thread_;
  CommandHandler command_handler_;
  SecondInstanceHandler second_instance_handler_;
  ShortcutHandler shortcut_handler_;
  std::function<void(const std::string&)> display_lost_handler_;
  bool shortcuts_installed_ = false;
  std::vector<std::unique_ptr<FakeWindow>> windows_;
  std::deque<std::function<void()>> posted_;
  struct Listener {
    ListenerId id;
    std::string event;
    EventListener fn;
  };
  std::vector<Listener> listeners_;
  ListenerId next_listener_ = 1;
  std::vector<Emitted> emitted_;
  std::optional<int> exit_code_;
  SaveDialogGrants save_grants_;
};

}  // namespace tavik::shell
