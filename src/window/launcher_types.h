// The vocabulary of the launcher window: what asked for it, whom a paste goes
// back to, where it was placed, why it hides and how its operations fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "paste/paste_types.h"
#include "platform/screens.h"

namespace tavik::window {

// What called up the launcher, and the application a paste goes back to.
using paste::ForegroundTarget;
using paste::LaunchTrigger;

inline ForegroundTarget target_for_pid(std::uint32_t pid) { return {0, pid, 0}; }
// The process a target names, as the screen queries take it.
inline std::optional<std::uint32_t> target_pid(const std::optional<ForegroundTarget>& target) {
  if (!target) return std::nullopt;
  return target->process_id;
}

// A rectangle in top-left screen coordinates, in points.
using platform::ScreenRect;

// The rectangle of the last successful show and the scale it was computed with.
struct LauncherGeometry {
  double scale = 1.0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

enum class HideReason { FocusLost, AfterPaste };

// A failure of a launcher window operation; it displays as its message alone.
class WindowError {
 public:
  explicit WindowError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  friend bool operator==(const WindowError&, const WindowError&) = default;

 private:
  std::string message_;
};

}  // namespace tavik::window
