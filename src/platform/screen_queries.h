// The launcher's questions about the screens: where the target application's
// front window is and which work area shows it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/screens.h"

namespace tavik::platform {

// Where things are on screen, in top-left coordinates (points).
class ScreenQueries {
 public:
  virtual ~ScreenQueries() = default;
  // The work area of the screen that shows the target's front window (the
  // frontmost application's when there is no target). Main thread.
  virtual std::optional<ScreenRect> monitor_work_area_for_target(
      std::optional<std::uint32_t> target_pid) = 0;
  // The work area of the main screen. Main thread.
  virtual std::optional<ScreenRect> fallback_monitor_work_area() = 0;
  // The bounds of the target's front window. Any thread.
  virtual std::optional<ScreenRect> window_rect_for_target(
      std::optional<std::uint32_t> target_pid) = 0;
};

}  // namespace tavik::platform
