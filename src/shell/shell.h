// The webview application shell as the program sees it: windows by label, the
// command handler behind the script bridge, events to every window, main-thread
// posting, the tray icon, global shortcuts, single-instance forwarding and the
// data directory. The GTK implementation lives in gtk_shell.h; fake_shell.h keeps
// everything in memory for tests.
//
// Threads: everything runs on the main thread unless noted. emit(), listen(),
// unlisten(), post_to_main(), exit() and is_main_thread() may be called from any
// thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "manifest/manifest.h"

namespace tavik::shell {

// Objects keep their insertion order: the key order of transfer records is part of
// the contract with the front end.
using Json = nlohmann::ordered_json;

// A failure of a shell operation; its text is what callers put after "failed: ".
class ShellError {
 public:
  explicit ShellError(std::string text) : text_(std::move(text)) {}
  const std::string& message() const { return text_; }

 private:
  std::string text_;
};

using ShellResult = std::expected<void, ShellError>;

struct LogicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

enum class WindowEvent { FocusGained, FocusLost };
using WindowEventHandler = std::function<void(WindowEvent)>;

// One window with its webview. Windows live until the program ends; a close
// request from the window manager hides the window instead.
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual ShellResult show() = 0;
  virtual ShellResult hide() = 0;
  // Raises the window and gives it (and its webview) the keyboard focus.
  virtual ShellResult set_focus() = 0;
  virtual ShellResult set_size(LogicalSize size) = 0;
  // Top-left corner in screen coordinates.
  virtual ShellResult set_position(LogicalPosition position) = 0;
  virtual ShellResult set_always_on_top(bool on) = 0;

  virtual std::expected<bool, ShellError> is_visible() const = 0;
  // Size and position including any frame (the windows are undecorated, so this
  // is the window itself), in logical points.
  virtual std::expected<LogicalSize, ShellError> outer_size() const = 0;
  virtual std::expected<LogicalPosition, ShellError> outer_position() const = 0;
  // Physical pixels per logical point.
  virtual std::expected<double, ShellError> scale_factor() const = 0;

  // Moves the window with the mouse while the main button stays down; fails when
  // no button is held.
  virtual ShellResult start_dragging() = 0;

  // Handlers run on the main thread, in the order they were added.
  virtual void on_event(WindowEventHandler handler) = 0;
  // Runs on the main thread when the page's web content ends on its own (its
  // web process crashed or was killed); the shell then loads the page afresh.
  virtual void on_content_ended(std::function<void()> handler) = 0;

  // The GtkWindow* and WebKitWebView* behind this window (nullptr in the fake).
  // Only src/shell and src/platform/linux may cast them.
  virtual void* native_window() const = 0;
  virtual void* native_webview() const = 0;
};

// A call of the script bridge that the shell does not handle itself.
struct CommandRequest {
  std::string window;  // label of the calling window
  std::string command;
  Json args;  // the page's args object (null when it sent none)
};
// ok: the JSON result; error: the exact value the page's promise rejects with
// ({"message": text} or a bare string).
using CommandResult = std::expected<Json, Json>;
// Runs on the main thread and answers every call exactly once. For a name that
// is no command it answers unknown_command_error(name).
using CommandHandler = std::function<CommandResult(const CommandRequest&)>;

// A result already written as JSON text (a long list of records is written
// straight from the store's rows). It travels inside a Json as a binary value
// of its own subtype and is written out as it is.
Json json_text(std::string text);
// The text of a json_text value, or null for any other value.
const std::vector<std::uint8_t>* json_text_of(const Json& value);
// The value as JSON text (no indent, non-ASCII kept, invalid UTF-8 replaced),
// json_text values written as they are.
std::string dump_json(const Json& value);
// The value with every json_text in it parsed back into JSON values.
Json expand_json_text(Json value);

// The shell's own rejections, bare strings naming the command.
Json unknown_command_error(const std::string& command);  // "command <cmd> not found"
Json not_allowed_error(const std::string& command);      // "<cmd> not allowed"

// A listener of the program itself; runs on the emitting thread.
using EventListener = std::function<void(const Json& payload)>;
using ListenerId = std::uint64_t;

// Global shortcuts: a modifier set and a W3C UI Events key code ("KeyA".."KeyZ",
// "Space", "Digit1".."Digit9").
enum Modifier : std::uint8_t {
  kAlt = 1 << 0,
  kControl = 1 << 1,
  kShift = 1 << 2,
  kSuper = 1 << 3,
};
struct Shortcut {
  std::uint8_t modifiers = 0;  // bitwise or of Modifier
  std::string code;
  bool operator==(const Shortcut&) const = default;
};
// The shortcut as text, e.g. "Control+Alt+Digit1".
std::string describe(const Shortcut& shortcut);
enum class ShortcutState { Pressed, Released };
// Runs on the main thread for every press and release of a registered shortcut.
using ShortcutHandler = std::function<void(const Shortcut&, ShortcutState)>;

// Tray icon menu: an item with an identifier and a label, or a separator.
struct TrayMenuEntry {
  std::string id;  // empty for a separator
  std::string label;
  static TrayMenuEntry separator() { return {}; }
  bool is_separator() const { return id.empty(); }
  bool operator==(const TrayMenuEntry&) const = default;
};
struct TrayIconConfig {
  std::string id;
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
  // RGBA pixels, 8 bits a channel; empty for no image.
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool menu_on_left_click = true;
  // Runs on the main thread with the chosen item's identifier.
  std::function<void(const std::string& item_id)> on_menu_item;
};

// Called with the second launch's arguments (program name excluded) and working
// directory. Runs on the shell's single-instance thread, not the main thread.
using SecondInstanceHandler =
    std::function<void(const std::vector<std::string>& argv, const std::string& cwd)>;

class Shell;
// Runs on the main thread once the windows marked create_at_start exist. An
// error ends start-up: the shell prints "Failed to setup app: {error}" and run()
// returns 1.
using SetupHook = std::function<std::expected<void, std::string>(Shell&)>;

class Shell {
 public:
  virtual ~Shell() = default;

  // Set before run().
  virtual void set_command_handler(CommandHandler handler) = 0;
  virtual void set_second_instance_handler(SecondInstanceHandler handler) = 0;

  // Runs the program: forwards to a running instance and returns 0 when there
  // is one; otherwise creates the start windows, runs the hook and the event
  // loop until exit(). Returns the exit code. argv includes the program name.
  virtual int run(int argc, char** argv, SetupHook setup) = 0;

  // Builds a window and its webview from a manifest entry, hidden.
  virtual std::expected<Window*, ShellError> create_window(
      const manifest::WindowConfig& config) = 0;
  // The window with this label, or nullptr.
  virtual Window* window(const std::string& label) = 0;

  // Broadcasts an event to every window's listeners (in window creation order,
  // then listener order) and to the program's own listeners. Any thread; events
  // from one thread reach the pages in the order they were emitted.
  virtual ShellResult emit(const std::string& event, const Json& payload) = 0;
  virtual ListenerId listen(const std::string& event, EventListener listener) = 0;
  virtual void unlisten(ListenerId id) = 0;

  // Runs fn on the main thread, after the jobs posted before it. Any thread;
  // fails once the program is ending.
  virtual ShellResult post_to_main(std::function<void()> fn) = 0;
  virtual bool is_main_thread() const = 0;
  // Ends the event loop; run() returns code. Any thread.
  virtual void exit(int code) = 0;
  // Runs when the connection to the display ends under the program (the X
  // server went away), on whichever thread noticed it, with the reason, just
  // before the program ends with status 1: without a display it cannot go
  // on, and nothing of the toolkit may be used any more. The shell states the
  // reason on standard error itself.
  virtual void on_display_lost(std::function<void(const std::string& reason)> handler) = 0;

  // The tray icon (one per program).
  virtual ShellResult create_tray(TrayIconConfig config) = 0;
  virtual ShellResult set_tray_menu(std::vector<TrayMenuEntry> menu) = 0;

  // The global-shortcut facility: install once with its handler, then register
  // and unregister shortcuts. Registering a taken combination fails with a
  // message.
  virtual ShellResult install_global_shortcuts(ShortcutHandler handler) = 0;
  virtual ShellResult register_shortcut(const Shortcut& shortcut) = 0;
  virtual ShellResult unregister_shortcut(const Shortcut& shortcut) = 0;

  // The native save dialog ("plugin:dialog|save") grants each path it answers
  // one write during this run. Takes the grant for `path`, exactly as the
  // dialog answered it; false when there is none left. Any thread.
  virtual bool take_save_dialog_path(const std::string& path) = 0;

  // The toolkit's own widgets (a select's list of choices in a web view, the
  // save dialog) in their dark or light variant, or, with none, as the desktop
  // has them. The pages' colour scheme does not reach them by itself.
  virtual void set_dark_widgets(std::optional<bool> dark) = 0;

  // The per-user data directory ($XDG_DATA_HOME/app.tavik); not created here.
  virtual std::expected<std::filesystem::path, ShellError> data_dir() const = 0;
};

// The data directory for an XDG data home (or, when empty, $HOME/.local/share).
std::expected<std::filesystem::path, ShellError> resolve_data_dir(const std::string& xdg_data_home,
                                                                  const std::string& home);

}  // namespace tavik::shell
