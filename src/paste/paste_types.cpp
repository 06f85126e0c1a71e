/*
 * Turns launch triggers into their names and back through one shared table, and gives the fixed
 * texts for primitive errors. Parsing an unknown name answers nullopt.
 */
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
  // Reached only by a value without a row in kTriggers. A new trigger needs its row there, or it
  // would be written as DevCommand and read back as that.
  return "DevCommand";
}

std::optional<LaunchTrigger> parse_launch_trigger(std::string_view text) {
  for (const auto& [value, name] : kTriggers) {
    if (name == text) return value;
  }
  return std::nullopt;
}

std::string_view message(PrimitiveError error) {
  switch (error) {
    case PrimitiveError::TargetUnavailable:
      return "target application is no longer available";
    case PrimitiveError::ActivationRejected:
      return "activation request was rejected";
    case PrimitiveError::AccessibilityNotGranted:
      return "accessibility permission is not granted; text remains on the clipboard";
    case PrimitiveError::KeyboardEventFailed:
      // Leaves the switch for the shared text below, which also serves a value outside the enum.
      break;
  }
  return "could not create keyboard events";
}

}  // namespace tavik::paste
