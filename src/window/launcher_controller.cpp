/*
 * Drives the launcher window through a LauncherWindowPlatform and records the outcome in the
 * controller's fields. Showing and plain hiding stop at the first failed step, while the side
 * steps of the pinned shelf only print their failures and carry on. No lock is taken here, so
 * callers hold the mutex of LauncherControllerState for the whole call.
 */
#include "window/launcher_controller.h"

#include <iostream>

#include "window/geometry.h"

namespace tavik::window {

void report_pinned_step(const char* operation, const std::string& error) {
  std::cerr << "Pinned launcher " << operation << " failed: " << error << '\n';
}

WindowResult LauncherController::show_at_target(LauncherRequest request,
                                                std::optional<ForegroundTarget> target,
                                                LauncherWindowPlatform& platform,
                                                ScreenQueries& screens) {
  auto work_area = screens.monitor_work_area_for_target(target_pid(target));
  // The fallback covers both a missing target and one whose monitor cannot be determined.
  if (!work_area) work_area = screens.fallback_monitor_work_area();
  if (!work_area) return std::unexpected(WindowError("monitor work area unavailable"));

  const auto target_window = screens.window_rect_for_target(target_pid(target));
  const ScreenRect rect = launcher_window_geometry(*work_area, target_window, 1.0);

  // Size and position twice: window managers may adjust the position to the
  // old size on the first move.
  for (int pass = 0; pass < 2; ++pass) {
    if (auto r = platform.set_size(rect.width, rect.height); !r) return r;
    if (auto r = platform.set_position(rect.x, rect.y); !r) return r;
  }
  if (auto r = platform.set_always_on_top(true); !r) return r;
  // Counted before the window asks for the focus, so the focus it gains
  // belongs to this showing.
  note_focus_requested();
  if (auto r = platform.show_and_focus(); !r) return r;

  // Of the request only the trigger is kept; argv and cwd are not used here.
  last_trigger = request.trigger;
  visible = true;
  last_target = target;
  last_geometry = LauncherGeometry{1.0, rect.x, rect.y, rect.width, rect.height};
  return {};
}

// The fields change only after both window steps succeed, so a failure leaves visible and
// last_target as they were.
WindowResult LauncherController::plain_hide(LauncherWindowPlatform& platform, bool keep_target) {
  if (auto r = platform.hide(); !r) return r;
  if (auto r = platform.set_always_on_top(false); !r) return r;
  visible = false;
  if (!keep_target) last_target.reset();
  return {};
}

WindowResult LauncherController::hide_with_platform(LauncherWindowPlatform& platform,
                                                    HideReason reason) {
  if (!pinned) {
    return plain_hide(platform, reason == HideReason::AfterPaste || paste_in_progress);
  }
  // Clicking into another application only ends typing. Focus is not handed back, because the user
  // has already moved it.
  if (reason == HideReason::FocusLost) {
    if (pinned_active) {
      pinned_active = false;
      if (auto r = platform.set_non_activating(true); !r) {
        report_pinned_step("set_non_activating", r.error());
      }
    }
    return {};
  }
  // Reached when a paste has finished: the shelf stays pinned and the keyboard returns to the
  // target.
  pinned_active = false;
  if (auto r = platform.set_non_activating(true); !r) {
    report_pinned_step("set_non_activating", r.error());
  }
  if (last_target) {
    if (auto r = platform.return_focus_to(*last_target); !r) {
      report_pinned_step("return_focus_to", r.error().message());
    }
  }
  return {};
}

WindowResult LauncherController::unpin_and_hide(LauncherWindowPlatform& platform) {
  const bool was_pinned = pinned;
  // Cleared before the hide and not restored if it fails, so callers compare the flag instead of
  // relying on the result.
  pinned = false;
  pinned_active = false;
  auto result = plain_hide(platform, paste_in_progress);
  // Runs even when the hide failed, so that the next ordinary show gets a window that accepts the
  // keyboard and has its full shape.
  if (was_pinned) {
    if (auto r = platform.set_non_activating(false); !r) {
      report_pinned_step("set_non_activating", r.error());
    }
    if (auto r = platform.set_pinned_shape(std::nullopt); !r) {
      report_pinned_step("set_pinned_shape", r.error());
    }
  }
  return result;
}

}  // namespace tavik::window
