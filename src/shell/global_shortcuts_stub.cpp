/*
 * Always answers with an error and drops the handler, so no backend object ever exists.
 */
#include "shell/global_shortcuts.h"

namespace tavik::shell {

std::expected<std::unique_ptr<GlobalShortcutBackend>, ShellError> make_global_shortcut_backend(
    ShortcutHandler) {
  return std::unexpected(ShellError("global shortcuts are not available on this desktop"));
}

}  // namespace tavik::shell
