#include "shell/shell.h"

namespace tavik::shell {

Json unknown_command_error(const std::string& command) {
  return "command " + command + " not found";
}

Json not_allowed_error(const std::string& command) { return command + " not allowed"; }

std::string describe(const Shortcut& shortcut) {
  std::string text;
  if (shortcut.modifiers & kControl) text += "Control+";
  if (shortcut.modifiers & kAlt) text += "Alt+";
  if (shortcut.modifiers & kShift) text += "Shift+";
  if (shortcut.modifiers & kSuper) text += "Super+";
  return text + shortcut.code;
}

std::expected<std::filesystem::path, ShellError> resolve_data_dir(const std::string& xdg_data_home,
                                                                  const std::string& home) {
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is invalid and is ignored, as the base directory rules say.
  if (!xdg_data_home.empty() && xdg_data_home.front() == '/') {
    base = xdg_data_home;
  } else if (!home.empty() && home.front() == '/') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::unexpected(
        ShellError("neither XDG_DATA_HOME nor HOME names an absolute directory"));
  }
  return base / std::string(manifest::package().identifier);
}

}  // namespace tavik::shell
