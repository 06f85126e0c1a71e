/*
 * Answers where a target application's window is and which screen area can be used near it. A
 * process id is turned into the bounds of its front window through the window list, those bounds
 * pick a screen, and that screen's work area is returned. An empty result at one step ends the
 * query with no value, so callers must expect nullopt. Nothing is cached here: each call asks the
 * shared Screens and Workspace objects again.
 */
#include "platform/linux/screen_queries.h"

#include "platform/linux/x11_desktop.h"
#include "platform/linux/x11_screens.h"

namespace tavik::platform::x11 {
WindowListScreenQueries::WindowListScreenQueries(std::shared_ptr<Screens> screens,
                                                 std::shared_ptr<Workspace> workspace)
    : screens_(std::move(screens)), workspace_(std::move(workspace)) {}

std::optional<FloatRect> WindowListScreenQueries::front_window(std::int32_t pid) {
  std::optional<std::vector<WindowListEntry>> windows = screens_->window_list();
  if (!windows) return std::nullopt;
  return front_window_of(*windows, pid);
}

std::optional<ScreenRect> WindowListScreenQueries::window_rect_for_target(
    std::optional<std::uint32_t> target_pid) {
  if (!target_pid) return std::nullopt;
  auto pid = static_cast<std::int32_t>(*target_pid);
  // Ids above 2147483647 turn negative in the cast, as 4294967295 becomes -1, and are turned away
  // here with 0.
  if (pid <= 0 || pid == workspace_->self_pid()) return std::nullopt;
  std::optional<FloatRect> bounds = front_window(pid);
  if (!bounds) return std::nullopt;
  return to_screen_rect(*bounds);
}

std::optional<ScreenRect> WindowListScreenQueries::monitor_work_area_for_target(
    std::optional<std::uint32_t> target_pid) {
  if (!on_main_thread()) return std::nullopt;
  std::int32_t pid = 0;
  // Unlike window_rect_for_target, an absent or zero id is no failure here: the frontmost
  // application stands in for it.
  if (target_pid && *target_pid != 0) {
    pid = static_cast<std::int32_t>(*target_pid);
    if (pid < 0) return std::nullopt;
  } else {
    std::optional<FrontmostApp> front = workspace_->frontmost_app();
    if (!front || front->pid < 1) return std::nullopt;
    pid = front->pid;
  }
  if (pid == workspace_->self_pid()) return std::nullopt;
  std::optional<FloatRect> bounds = front_window(pid);
  if (!bounds) return std::nullopt;
  std::vector<Screen> all = screens_->screens();
  if (all.empty()) return std::nullopt;
  std::vector<FloatRect> frames;
  for (const Screen& screen : all) frames.push_back(screen.frame);
  // frames is filled in the order of all, so the index found also picks the matching screen.
  std::optional<std::size_t> index = screen_index_for_bounds(*bounds, frames);
  if (!index) return std::nullopt;
  return to_screen_rect(all[*index].work_area);
}

std::optional<ScreenRect> WindowListScreenQueries::fallback_monitor_work_area() {
  if (!on_main_thread()) return std::nullopt;
  std::vector<Screen> all = screens_->screens();
  std::optional<std::size_t> main = screens_->main_screen();
  // The index comes from a separate call to the list, so it is checked against the list's size
  // before use.
  if (all.empty() || !main || *main >= all.size()) return std::nullopt;
  return to_screen_rect(all[*main].work_area);
}

std::unique_ptr<ScreenQueries> make_screen_queries() {
  return std::make_unique<WindowListScreenQueries>(make_screens(), make_workspace());
}

}  // namespace tavik::platform::x11
