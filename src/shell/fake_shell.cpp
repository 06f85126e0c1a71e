/*
 * Runs the shell in memory, with window, tray, shortcut and dialog operations changing plain
 * fields instead of a desktop. Errors set beforehand make chosen operations fail, and methods such
 * as deliver, press_shortcut and lose_display play the part of the desktop by calling the stored
 * handlers. Work for the main thread waits in a queue until run or run_posted drains it. One mutex
 * guards that queue, the event listeners, the emitted record, the exit code and the display-lost
 * handler.
 */
#include "shell/fake_shell.h"

#include <algorithm>

namespace tavik::shell {

FakeWindow::FakeWindow(const manifest::WindowConfig& config)
    : size{config.width, config.height},
      resizable(config.resizable),
      skip_taskbar(config.skip_taskbar),
      title(config.title),
      url(config.url),
      label_(config.label) {}

// Logs the call before looking for a planned failure, so calls holds failed attempts too. Callers
// ask this first and return on an error, which leaves the window's state as it was.
std::optional<ShellError> FakeWindow::failure(const std::string& operation) {
  calls.push_back(operation);
  auto it = failures_.find(operation);
  if (it == failures_.end()) return std::nullopt;
  return ShellError(it->second);
}

// A planned failure repeats on each call until it is cleared with an empty text.
void FakeWindow::fail(const std::string& operation, const std::string& text) {
  if (text.empty()) {
    failures_.erase(operation);
  } else {
    failures_[operation] = text;
  }
}

ShellResult FakeWindow::show() {
  if (auto e = failure("show")) return std::unexpected(*e);
  visible = true;
  return {};
}

ShellResult FakeWindow::hide() {
  if (auto e = failure("hide")) return std::unexpected(*e);
  visible = false;
  focused = false;
  return {};
}

ShellResult FakeWindow::set_focus() {
  if (auto e = failure("set_focus")) return std::unexpected(*e);
  focused = true;
  return {};
}

ShellResult FakeWindow::set_size(LogicalSize s) {
  if (auto e = failure("set_size")) return std::unexpected(*e);
  size = s;
  return {};
}

ShellResult FakeWindow::set_position(LogicalPosition p) {
  if (auto e = failure("set_position")) return std::unexpected(*e);
  position = p;
  return {};
}

ShellResult FakeWindow::set_always_on_top(bool on) {
  if (auto e = failure("set_always_on_top")) return std::unexpected(*e);
  always_on_top = on;
  return {};
}

// A const method cannot append to calls, so this looks the failure up itself and leaves no entry
// in the log.
std::expected<bool, ShellError> FakeWindow::is_visible() const {
  auto it = failures_.find("is_visible");
  if (it != failures_.end()) return std::unexpected(ShellError(it->second));
  return visible;
}

// These three getters do not consult failures_, so fail() has no effect on them.
std::expected<LogicalSize, ShellError> FakeWindow::outer_size() const { return size; }
std::expected<LogicalPosition, ShellError> FakeWindow::outer_position() const { return position; }
std::expected<double, ShellError> FakeWindow::scale_factor() const { return scale; }

ShellResult FakeWindow::start_dragging() {
  if (auto e = failure("start_dragging")) return std::unexpected(*e);
  ++drags;
  return {};
}

void FakeWindow::on_event(WindowEventHandler handler) { handlers_.push_back(std::move(handler)); }

void FakeWindow::on_content_ended(std::function<void()> handler) {
  content_ended_handlers_.push_back(std::move(handler));
}

void FakeWindow::end_content() {
  for (auto& h : content_ended_handlers_) h();
}

void FakeWindow::deliver(WindowEvent event) {
  // Set before the handlers run, so a handler that reads focused sees the new state.
  focused = event == WindowEvent::FocusGained;
  for (auto& h : handlers_) h(event);
}

FakeShell::FakeShell() : main_thread_(std::this_thread::get_id()) {}

void FakeShell::set_command_handler(CommandHandler handler) {
  command_handler_ = std::move(handler);
}

void FakeShell::set_second_instance_handler(SecondInstanceHandler handler) {
  second_instance_handler_ = std::move(handler);
}

int FakeShell::run(int, char**, SetupHook setup) {
  // The thread that calls run becomes the main thread, even if another one constructed the shell.
  main_thread_ = std::this_thread::get_id();
  for (const auto& config : manifest::windows()) {
    if (!config.create_at_start) continue;
    if (auto w = create_window(config); !w) return 1;
  }
  if (setup) {
    auto r = setup(*this);
    if (!r) return 1;
  }
  // Drains the queue once and returns instead of waiting for more work. Jobs queued before an exit
  // call still run, and without such a call the result is 0.
  run_posted();
  return exit_code_.value_or(0);
}

std::expected<Window*, ShellError> FakeShell::create_window(const manifest::WindowConfig& config) {
  if (window_create_error) return std::unexpected(ShellError(*window_create_error));
  if (window(std::string(config.label)))
    return std::unexpected(
        ShellError("a window labelled " + std::string(config.label) + " already exists"));
  // Each window is held by a unique_ptr, so the pointers handed out stay valid when windows_
  // grows. The shell keeps ownership.
  windows_.push_back(std::make_unique<FakeWindow>(config));
  return windows_.back().get();
}

Window* FakeShell::window(const std::string& label) { return fake_window(label); }

FakeWindow* FakeShell::fake_window(const std::string& label) {
  for (auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

ShellResult FakeShell::emit(const std::string& event, const Json& payload) {
  // The matching functions are copied under the lock and called after it is released, because
  // listen, unlisten and emit take the same mutex and a listener may call them. A listener removed
  // by an earlier one during this emit therefore still runs once. The event is recorded even if
  // nobody listens.
  std::vector<EventListener> targets;
  {
    std::lock_guard lock(mutex_);
    emitted_.push_back({event, payload});
    for (auto& l : listeners_)
      if (l.event == event) targets.push_back(l.fn);
  }
  for (auto& fn : targets) fn(payload);
  return {};
}

ListenerId FakeShell::listen(const std::string& event, EventListener listener) {
  std::lock_guard lock(mutex_);
  ListenerId id = next_listener_++;
  listeners_.push_back({id, event, std::move(listener)});
  return id;
}

void FakeShell::unlisten(ListenerId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
}

ShellResult FakeShell::post_to_main(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  // Once an exit code is set no new job is accepted, though those already queued stay there for
  // run_posted.
  if (exit_code_) return std::unexpected(ShellError("the event loop has ended"));
  posted_.push_back(std::move(fn));
  return {};
}

bool FakeShell::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

void FakeShell::exit(int code) {
  std::lock_guard lock(mutex_);
  // The first code wins: exit(3) followed by exit(0) leaves 3.
  if (!exit_code_) exit_code_ = code;
}

void FakeShell::on_display_lost(std::function<void(const std::string& reason)> handler) {
  std::lock_guard lock(mutex_);
  display_lost_handler_ = std::move(handler);
}

ShellResult FakeShell::create_tray(TrayIconConfig config) {
  if (tray_error) return std::unexpected(ShellError(*tray_error));
  // There is one tray icon at most, and set_tray_menu needs it to exist already.
  if (tray) return std::unexpected(ShellError("the tray icon exists already"));
  tray = std::move(config);
  return {};
}

ShellResult FakeShell::set_tray_menu(std::vector<TrayMenuEntry> menu) {
  if (!tray) return std::unexpected(ShellError("there is no tray icon"));
  tray->menu = std::move(menu);
  return {};
}

ShellResult FakeShell::install_global_shortcuts(ShortcutHandler handler) {
  if (shortcuts_install_error) return std::unexpected(ShellError(*shortcuts_install_error));
  shortcut_handler_ = std::move(handler);
  shortcuts_installed_ = true;
  return {};
}

ShellResult FakeShell::register_shortcut(const Shortcut& shortcut) {
  // install_global_shortcuts must have succeeded first; after a failed install each registration
  // ends here.
  if (!shortcuts_installed_)
    return std::unexpected(ShellError("the global-shortcut facility is not installed"));
  // taken_shortcuts is searched by the described text, the shell's own registrations by equality.
  // Either match gives the same error, so registering a shortcut twice fails.
  if (taken_shortcuts.contains(describe(shortcut)) ||
      std::ranges::find(registered_shortcuts, shortcut) != registered_shortcuts.end())
    return std::unexpected(ShellError(describe(shortcut) + " is already taken"));
  registered_shortcuts.push_back(shortcut);
  return {};
}

ShellResult FakeShell::unregister_shortcut(const Shortcut& shortcut) {
  auto it = std::ranges::find(registered_shortcuts, shortcut);
  if (it == registered_shortcuts.end())
    return std::unexpected(ShellError(describe(shortcut) + " is not registered"));
  registered_shortcuts.erase(it);
  return {};
}

std::expected<std::filesystem::path, ShellError> FakeShell::data_dir() const {
  if (data_dir_error) return std::unexpected(ShellError(*data_dir_error));
  return data_directory;
}

bool FakeShell::take_save_dialog_path(const std::string& path) { return save_grants_.take(path); }

CommandResult FakeShell::invoke(const std::string& window, const std::string& command, Json args) {
  if (command == "plugin:dialog|save") {
    auto request = read_save_dialog_request(command, args);
    // The rejection arrives as an err envelope, and only its content is passed on, since
    // CommandResult marks the error itself.
    if (auto* rejected = std::get_if<Json>(&request)) return std::unexpected((*rejected)["err"]);
    save_dialog_requests.push_back(args);
    // No answer set means a cancelled dialog, which is a success with null and grants nothing. An
    // answer is granted before it is returned, so take_save_dialog_path accepts that path once for
    // each such dialog.
    if (!save_dialog_answer) return Json(nullptr);
    save_grants_.grant(*save_dialog_answer);
    return Json(*save_dialog_answer);
  }
  // The listener commands that route_message serves are refused here as well; listeners are added
  // through listen instead.
  if (command.starts_with("plugin:")) return std::unexpected(not_allowed_error(command));
  if (!command_handler_) return std::unexpected(unknown_command_error(command));
  // The page receives the result as JSON, whichever way it was written.
  auto result = command_handler_(CommandRequest{window, command, std::move(args)});
  if (result) *result = expand_json_text(std::move(*result));
  return result;
}

int FakeShell::run_posted() {
  int ran = 0;
  for (;;) {
    std::function<void()> job;
    {
      // The lock covers only taking the job, so a job can itself call post_to_main. Jobs added
      // that way run in the same drain: with two queued and the first posting a third, the result
      // is 3.
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return ran;
      job = std::move(posted_.front());
      posted_.pop_front();
    }
    job();
    ++ran;
  }
}

std::size_t FakeShell::posted_count() const {
  std::lock_guard lock(mutex_);
  return posted_.size();
}

void FakeShell::choose_tray_item(const std::string& id) {
  // The id is passed on without checking that the menu holds it.
  if (tray && tray->on_menu_item) tray->on_menu_item(id);
}

void FakeShell::press_shortcut(const Shortcut& shortcut, ShortcutState state) {
  // A shortcut that is not registered, or no longer is, reaches no handler, as a press on the
  // desktop would not.
  if (shortcut_handler_ &&
      std::ranges::find(registered_shortcuts, shortcut) != registered_shortcuts.end())
    shortcut_handler_(shortcut, state);
}

void FakeShell::second_instance(const std::vector<std::string>& argv, const std::string& cwd) {
  if (second_instance_handler_) second_instance_handler_(argv, cwd);
}

void FakeShell::lose_display(const std::string& reason) {
  std::function<void(const std::string&)> handler;
  {
    // Copies the handler under the lock and calls it outside, so it may use methods that take the
    // mutex, such as exit.
    std::lock_guard lock(mutex_);
    handler = display_lost_handler_;
  }
  if (handler) handler(reason);
}

std::vector<FakeShell::Emitted> FakeShell::emitted() const {
  std::lock_guard lock(mutex_);
  return emitted_;
}

void FakeShell::clear_emitted() {
  std::lock_guard lock(mutex_);
  emitted_.clear();
}

std::optional<int> FakeShell::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

// The qualified name is needed: a bare describe would find this member first and call itself
// without end.
std::string FakeShell::describe(const Shortcut& shortcut) { return shell::describe(shortcut); }

}  // namespace tavik::shell
