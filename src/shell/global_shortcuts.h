// The system-wide shortcut backend behind Shell::install_global_shortcuts, over
// the platform's X11 key grabs (platform/linux/x11_key_grabs.h).
#pragma once

#include <expected>
#include <memory>

#include "shell/shell.h"

namespace tavik::shell {

class GlobalShortcutBackend {
 public:
  virtual ~GlobalShortcutBackend() = default;
  // Fails with a message when the combination cannot be taken.
  virtual ShellResult register_shortcut(const Shortcut& shortcut) = 0;
  virtual ShellResult unregister_shortcut(const Shortcut& shortcut) = 0;
};

// Called on the main thread after GTK is initialised; handler must run on the
// main thread for every press and release of a registered shortcut.
std::expected<std::unique_ptr<GlobalShortcutBackend>, ShellError> make_global_shortcut_backend(
    ShortcutHandler handler);

}  // namespace tavik::shell
