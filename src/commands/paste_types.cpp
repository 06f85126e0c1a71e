/*
 * Turns the paste module's trigger and error enums into fixed text. Both functions return views of
 * string literals, so the result stays valid for the whole run.
 */
#include "commands/paste_types.h"

namespace tavik::paste {

std::string_view to_string(LaunchTrigger trigger) {
  switch (trigger) {
    case LaunchTrigger::Hotkey:
      return "Hotkey";
    case LaunchTrigger::CtrlDoubleTap:
      return "CtrlDoubleTap";
    case LaunchTrigger::SingleInstanceSignal:
      return "SingleInstanceSignal";
    case LaunchTrigger::Tray:
      return "Tray";
    case LaunchTrigger::DevCommand:
      return "DevCommand";
    case LaunchTrigger::Shelf:
      return "Shelf";
  }
  // Each case above returns, so this line is reached only by a value that matches no enumerator.
  return "DevCommand";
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
      return "could not create keyboard events";
  }
  // A value outside the enum reads as a keyboard event failure.
  return "could not create keyboard events";
}

}  // namespace tavik::paste
