#include "hotkey/launch_hotkey.h"

#include <iostream>

#include "shelf/shelf.h"
#include "window/launch_request.h"

namespace tavik::hotkey {

shell::Shortcut shortcut_for_hotkey(const ParsedHotkey& hotkey) {
  std::uint8_t modifiers = 0;
  if (hotkey.modifiers & mod::kOption) modifiers |= shell::kAlt;
  if (hotkey.modifiers & mod::kControl) modifiers |= shell::kControl;
  if (hotkey.modifiers & mod::kShift) modifiers |= shell::kShift;
  if (hotkey.modifiers & mod::kCommand) modifiers |= shell::kSuper;
  return {modifiers, hotkey.is_space() ? std::string("Space") : std::string("Key") + hotkey.key};
}

std::expected<RegisteredLaunchHotkey, std::string> RegisteredLaunchHotkey::register_hotkey(
    shell::Shell& shell, const ParsedHotkey& hotkey) {
  auto shortcut = shortcut_for_hotkey(hotkey);
  if (auto r = shell.register_shortcut(shortcut); !r) return std::unexpected(r.error().message());
  return RegisteredLaunchHotkey(shell, std::move(shortcut));
}

RegisteredLaunchHotkey::RegisteredLaunchHotkey(RegisteredLaunchHotkey&& other) noexcept
    : shell_(other.shell_), shortcut_(std::move(other.shortcut_)) {
  // A null shell_ means nothing is held; without this the moved-from object's destructor would
  // unregister the shortcut that now belongs to the new one.
  other.shell_ = nullptr;
}

RegisteredLaunchHotkey& RegisteredLaunchHotkey::operator=(RegisteredLaunchHotkey&& other) noexcept {
  if (this != &other) {
    // The shortcut held so far must go before its fields are overwritten, or nothing could
    // unregister it later. The self-assignment test keeps this from dropping the object's own
    // registration.
    release();
    shell_ = other.shell_;
    shortcut_ = std::move(other.shortcut_);
    other.shell_ = nullptr;
  }
  return *this;
}

RegisteredLaunchHotkey::~RegisteredLaunchHotkey() { release(); }

void RegisteredLaunchHotkey::release() {
  if (!shell_) return;
  if (auto r = shell_->unregister_shortcut(shortcut_); !r) {
    std::cerr << "Failed to unregister launch hotkey: " << r.error().message() << '\n';
  }
  // Cleared after a failure too, so unregistering is tried once per registration.
  shell_ = nullptr;
}

void handle_shortcut(shell::Shell& shell, const shell::Shortcut& shortcut,
                     shell::ShortcutState state) {
  if (state != shell::ShortcutState::Pressed) return;
  // Shelf digits are tested first, because every other pressed shortcut asks for the launcher
  // without being compared with the registered hotkey.
  if (auto digit = shelf::shelf_digit_of(shortcut)) {
    (void)shell.emit("shelf-digit-pressed", shell::Json{{"digit", *digit}});
    return;
  }
  const window::LauncherRequest request{window::LaunchTrigger::Hotkey, {}, ""};
  (void)shell.emit("show-launcher-requested", window::to_json(request));
}

shell::ShellResult setup_launch_hotkey_plugin(shell::Shell& shell) {
  // The handler keeps a reference to `shell`, which must therefore outlive the installed handler.
  return shell.install_global_shortcuts(
      [&shell](const shell::Shortcut& shortcut, shell::ShortcutState state) {
        handle_shortcut(shell, shortcut, state);
      });
}

std::expected<RegisteredLaunchHotkey, std::string> register_launch_hotkey_text(
    shell::Shell& shell, std::string_view text) {
  auto parsed = parse_hotkey(text);
  if (!parsed) return std::unexpected(parsed.error().message());
  return RegisteredLaunchHotkey::register_hotkey(shell, *parsed);
}

}  // namespace tavik::hotkey
