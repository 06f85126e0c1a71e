/*
 * Adapts the platform's X11 key grabs to the shell's shortcut interface. Registering and
 * unregistering turn a Shortcut into a KeyCombination on the way down, and a key event is turned
 * back into a Shortcut before it reaches the handler. Errors from the grabs become readable
 * messages that name the shortcut the caller asked for.
 */
#include "shell/global_shortcuts.h"

#include <gdk/gdk.h>

#include <utility>

#include "platform/linux/x11_key_grabs.h"

namespace tavik::shell {

namespace {

namespace x11 = platform::x11;

// Each shortcut modifier beside the key grabs' own bit for it.
constexpr std::pair<std::uint8_t, std::uint8_t> kModifierBits[] = {
    {kAlt, x11::kAltKey},
    {kControl, x11::kControlKey},
    {kShift, x11::kShiftKey},
    {kSuper, x11::kSuperKey},
};

// The two sides number their modifier bits independently, so each bit goes through the table:
// kControl | kAlt becomes kControlKey | kAltKey. A bit without a row is dropped, so a new modifier
// needs one there.
x11::KeyCombination keys_of(const Shortcut& shortcut) {
  std::uint8_t modifiers = 0;
  for (auto [ours, theirs] : kModifierBits)
    if (shortcut.modifiers & ours) modifiers |= theirs;
  return {modifiers, shortcut.code};
}

Shortcut shortcut_of(const x11::KeyCombination& keys) {
  std::uint8_t modifiers = 0;
  for (auto [ours, theirs] : kModifierBits)
    if (keys.modifiers & theirs) modifiers |= ours;
  return {modifiers, keys.code};
}

// Refused leaves the switch for the general message, the one place where the X error number is
// shown.
ShellError message_for(const x11::KeyGrabError& error, const Shortcut& shortcut) {
  using Kind = x11::KeyGrabError::Kind;
  switch (error.kind) {
    case Kind::UnsupportedCode:
      return ShellError("unsupported key code " + shortcut.code);
    case Kind::NoKey:
      return ShellError("the keyboard has no key for " + shortcut.code);
    case Kind::AlreadyHeld:
      return ShellError(describe(shortcut) + " is already registered");
    case Kind::NotHeld:
      return ShellError(describe(shortcut) + " is not registered");
    case Kind::Taken:
      return ShellError(describe(shortcut) + " is already taken by another application");
    case Kind::Refused:
      break;
  }
  return ShellError("could not grab " + describe(shortcut) + " (X error " +
                    std::to_string(error.x_error) + ")");
}

class KeyGrabShortcuts : public GlobalShortcutBackend {
 public:
  explicit KeyGrabShortcuts(std::unique_ptr<x11::KeyGrabs> grabs) : grabs_(std::move(grabs)) {}

  ShellResult register_shortcut(const Shortcut& shortcut) override {
    if (auto done = grabs_->grab(keys_of(shortcut)); !done)
      return std::unexpected(message_for(done.error(), shortcut));
    return {};
  }

  ShellResult unregister_shortcut(const Shortcut& shortcut) override {
    if (auto done = grabs_->ungrab(keys_of(shortcut)); !done)
      return std::unexpected(message_for(done.error(), shortcut));
    return {};
  }

 private:
  // Sole owner of the grabs: they are destroyed together with this backend.
  std::unique_ptr<x11::KeyGrabs> grabs_;
};

}  // namespace

std::expected<std::unique_ptr<GlobalShortcutBackend>, ShellError> make_global_shortcut_backend(
    ShortcutHandler handler) {
  // The callback owns the handler and holds no pointer to the backend, which is not built until
  // open() has succeeded.
  auto grabs = x11::KeyGrabs::open(
      gdk_display_get_default(),
      [handler = std::move(handler)](const x11::KeyCombination& keys, bool pressed) {
        handler(shortcut_of(keys), pressed ? ShortcutState::Pressed : ShortcutState::Released);
      });
  if (!grabs) return std::unexpected(ShellError("global shortcuts need an X11 display"));
  return std::make_unique<KeyGrabShortcuts>(std::move(grabs));
}

}  // namespace tavik::shell
