// The launcher's questions about screens, answered from the screens and the
// window list: where the target application's front window is, the work area
// of the screen that shows it, and the work area of the main screen.
#pragma once

#include <memory>

#include "platform/screen_queries.h"
#include "platform/screens.h"
#include "platform/workspace.h"

namespace tavik::platform::x11 {

class WindowListScreenQueries : public ScreenQueries {
 public:
  WindowListScreenQueries(std::shared_ptr<Screens> screens, std::shared_ptr<Workspace> workspace);

  std::optional<ScreenRect> monitor_work_area_for_target(
      std::optional<std::uint32_t> target_pid) override;
  std::optional<ScreenRect> fallback_monitor_work_area() override;
  std::optional<ScreenRect> window_rect_for_target(
      std::optional<std::uint32_t> target_pid) override;

 private:
  std::optional<FloatRect> front_window(std::int32_t pid);

  std::shared_ptr<Screens> screens_;
  std::shared_ptr<Workspace> workspace_;
};

// Over this desktop's screens and workspace.
std::unique_ptr<ScreenQueries> make_screen_queries();

}  // namespace tavik::platform::x11
