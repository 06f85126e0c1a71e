#include "shell/shell.h"

namespace tavik::shell {

Json unknown_command_error(const std::string& command) {
  return "command " + command + " not found";
}

Json not_allowed_error(const std::string& command) { return command + " not allowed"; }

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
