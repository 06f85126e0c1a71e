// The payload of "show-launcher-requested": what asked for the launcher, and
// the arguments and working directory of a second launch.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "window/launcher_types.h"

namespace tavik::window {

struct LauncherRequest {
  LaunchTrigger trigger = LaunchTrigger::Hotkey;
  std::vector<std::string> argv;  // empty unless a second launch sent it
  std::string cwd;                // "" unless a second launch sent it

  friend bool operator==(const LauncherRequest&, const LauncherRequest&) = default;
};

// {"trigger", "argv", "cwd"}.
nlohmann::ordered_json to_json(const LauncherRequest& request);

// Reads an object with the three keys (others ignored) or an array of exactly
// three elements in the same order. The error is the reader's text.
std::expected<LauncherRequest, std::string> parse_launcher_request(
    const nlohmann::ordered_json& value);
// The same from JSON text, where a key given twice is rejected as well.
std::expected<LauncherRequest, std::string> parse_launcher_request_text(std::string_view text);

}  // namespace tavik::window
