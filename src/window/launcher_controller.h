// The launcher's state and the only operations that show or hide it. One
// instance lives for the whole run behind a mutex (LauncherControllerState).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "window/launch_request.h"
#include "window/launcher_types.h"
#include "window/launcher_window_platform.h"

namespace tavik::window {

class LauncherController {
 public:
  std::optional<ForegroundTarget> last_target;
  std::optional<LauncherGeometry> last_geometry;
  bool visible = false;
  bool pinned = false;
  bool pinned_active = false;
  std::optional<LaunchTrigger> last_trigger;
  bool paste_in_progress = false;

  // Places the launcher for the target and shows it with the keyboard focus.
  // Nothing is recorded when a step fails (the window may have moved).
  WindowResult show_at_target(LauncherRequest request, std::optional<ForegroundTarget> target,
                              LauncherWindowPlatform& platform, ScreenQueries& screens);

  // Unpinned: hides the window. Pinned: the shelf stays; it stops taking
  // typing (and after a paste hands the keyboard back to the target).
  WindowResult hide_with_platform(LauncherWindowPlatform& platform, HideReason reason);

  // Turns the shelf back into the ordinary launcher, hidden.
  WindowResult unpin_and_hide(LauncherWindowPlatform& platform);

  // Hides the window and turns its always-on-top state off; on success the
  // launcher is no longer visible and the target is forgotten unless
  // `keep_target`. The first failure is returned and nothing changes.
  WindowResult plain_hide(LauncherWindowPlatform& platform, bool keep_target);

  // The window's focus reports come late and may belong to an earlier
  // showing (or an earlier activation of the shelf for typing): a focus loss
  // counts only when the window gained the focus since the latest request for
  // it. show_at_target makes such a request; so does the shelf's activation.
  void note_focus_requested() { ++focus_requests_; }
  void note_focus_gained() { focused_request_ = focus_requests_; }
  bool focus_loss_is_current() const {
    return focus_requests_ > 0 && focused_request_ == focus_requests_;
  }
  // How many times the launcher asked for the focus.
  std::uint64_t focus_requests() const { return focus_requests_; }

 private:
  std::uint64_t focus_requests_ = 0;
  std::uint64_t focused_request_ = 0;
};

// Prints "Pinned launcher {operation} failed: {error}" for a failed side step.
void report_pinned_step(const char* operation, const std::string& error);

// The shared launcher controller and its lock.
struct LauncherControllerState {
  std::mutex mutex;
  LauncherController controller;
};

}  // namespace tavik::window
