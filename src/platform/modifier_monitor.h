// Modifier-key changes anywhere on the desktop, with a count of the key and
// mouse-button presses seen in between: what the Control double-tap trigger
// listens to.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/input.h"

namespace tavik::platform {

namespace modifier {
inline constexpr std::uint32_t kCapsLock = 0x10000;
inline constexpr std::uint32_t kFunction = 0x800000;  // no key gives it on this desktop
}  // namespace modifier

// One change of the modifier keys held.
struct ModifierChange {
  std::uint64_t time_ms = 0;  // on the event clock (milliseconds)
  std::uint32_t flags = 0;    // modifier bits after the change (Caps Lock: its lock state)
  // Presses of non-modifier keys and of mouse buttons (not scroll steps, not
  // auto-repeat) seen by the monitor up to this change.
  std::uint64_t press_count = 0;
};

// Runs on the main thread for each change, in the order of the events.
using ModifierChangeHandler = std::function<void(const ModifierChange&)>;

// An installed monitor; destroying it (on the main thread) removes it, and its
// handler is not called again.
class ModifierMonitor {
 public:
  virtual ~ModifierMonitor() = default;
  // The press count now (the count of the next change if nothing else is pressed).
  virtual std::uint64_t press_count() const = 0;
};

class ModifierMonitors {
 public:
  virtual ~ModifierMonitors() = default;
  // Installs a monitor that sees the changes going to every application and
  // to this program's own windows. Main thread only. The error says why it
  // could not be installed.
  virtual std::expected<std::unique_ptr<ModifierMonitor>, std::string> install(
      ModifierChangeHandler handler) = 0;
};

}  // namespace tavik::platform
