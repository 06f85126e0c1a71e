#include "paste/paste_types.h"

#include <array>

namespace tavik::paste {
namespace {

constexpr std::array<std::pair<LaunchTrigger, std::string_view>, 6> kTriggers = {{
    {LaunchTrigger::Hotkey, "Hotkey"},
    {LaunchTrigger::CtrlDoubleTap, "CtrlDoubleTap"},
    {LaunchTrigger::SingleInstanceSignal, "SingleInstanceSignal"},
    {LaunchTrigger::Tray, "Tray"},
    {LaunchTrigger::DevCommand, "DevCommand"},
    {LaunchTrigger::Shelf, "Shelf"},
}};

}  // namespace

std::string_view to_string(LaunchTrigger trigger) {
  for (const auto& [value, name] : kTriggers) {
    if (value == trigger) return name;
  }
  return "DevCommand";
}

std::optional<LaunchTrigger> parse_launch_trigger(std::string_view text) {
  for (const auto& [value, name] : kTriggers) {
    if (name == text) return value;
  }
  return std::nullopt;
}

}  // namespace tavik::paste
