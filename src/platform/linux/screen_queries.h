// The launcher's questions about screens, answered from the screens and the
// window list: where the target application's front window is, the work area
// of the screen that shows it, and the work area of the main screen.
#pragma once

#include <memory>

#include "platform/screens.h"
#include "platform/workspace.h"
#include "window/launcher_window_platform.h"

namespace tavik::platform::x11 {

class WindowListScreenQueries : public window::ScreenQueries {
 public:
  WindowListScreenQueries(std::shared_ptr<Screens> screens, std::shared_ptr<Workspace> workspace);

  std::optional<window::ScreenRect> monitor_work_area_for_target(
      const std::optional<window::ForegroundTarget>& target) override;
  std::optional<window::ScreenRect> fallback_monitor_work_area() override;
  std::optional<window::ScreenRect> window_rect_for_target(
      const std::optional<window::ForegroundTarget>& target) override;

 private:
  std::optional<FloatRect> front_window(std::int32_t pid);

  std::shared_ptr<Screens> screens_;
  std::shared_ptr<Workspace> workspace_;
};

// Over this desktop's screens and workspace.
std::unique_ptr<window::ScreenQueries> make_screen_queries();

}  // namespace tavik::platform::x11
