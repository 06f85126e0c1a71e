// The launch hotkey as a system-wide shortcut, and the one handler of every
// global shortcut: the launch hotkey asks for the launcher, the shelf digits
// paste from the pinned shelf.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "hotkey/hotkey.h"
#include "shell/shell.h"

namespace tavik::hotkey {

// The global shortcut for a parsed hotkey text: Option -> Alt, Control ->
// Control, Shift -> Shift, Command -> Super; a letter X -> "KeyX", Space ->
// "Space".
shell::Shortcut shortcut_for_hotkey(const ParsedHotkey& hotkey);

// Keeps one launch hotkey registered for as long as it lives.
class RegisteredLaunchHotkey {
 public:
  // The error is the facility's message; nothing stays registered then.
  static std::expected<RegisteredLaunchHotkey, std::string> register_hotkey(
      shell::Shell& shell, const ParsedHotkey& hotkey);

  RegisteredLaunchHotkey(RegisteredLaunchHotkey&& other) noexcept;
  RegisteredLaunchHotkey& operator=(RegisteredLaunchHotkey&& other) noexcept;
  RegisteredLaunchHotkey(const RegisteredLaunchHotkey&) = delete;
  RegisteredLaunchHotkey& operator=(const RegisteredLaunchHotkey&) = delete;
  // Unregisters the shortcut; a failure is printed only.
  ~RegisteredLaunchHotkey();

  const shell::Shortcut& shortcut() const { return shortcut_; }

 private:
  RegisteredLaunchHotkey(shell::Shell& shell, shell::Shortcut shortcut)
      : shell_(&shell), shortcut_(std::move(shortcut)) {}
  void release();

  shell::Shell* shell_;
  shell::Shortcut shortcut_;
};

// The registered launch hotkey, empty while none is registered.
struct LaunchHotkeySlot {
  std::mutex mutex;
  std::optional<RegisteredLaunchHotkey> hotkey;
};

// What a press or release of a registered shortcut does: a shelf digit emits
// "shelf-digit-pressed" {"digit": N}; any other press emits
// "show-launcher-requested" with the trigger "Hotkey"; releases do nothing.
void handle_shortcut(shell::Shell& shell, const shell::Shortcut& shortcut,
                     shell::ShortcutState state);

// Installs the global-shortcut facility with handle_shortcut and no shortcuts.
shell::ShellResult setup_launch_hotkey_plugin(shell::Shell& shell);

// Parses `text` and registers it; the error is the text to print after
// "Launch hotkey disabled: ".
std::expected<RegisteredLaunchHotkey, std::string> register_launch_hotkey_text(
    shell::Shell& shell, std::string_view text);

}  // namespace tavik::hotkey
