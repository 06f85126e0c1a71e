/*
 * Turns the controller's requests into calls on the shell window, the panel and the paste
 * primitives, and their failures into errors that name the step. Finding the paste target and
 * handing the focus back share last_external_pid, so a target stays known while this program is
 * itself in front. Whether the panel may take the keyboard is kept in launcher_may_become_key,
 * which is stored before the panel is told. Off the main thread, some steps are refused, posted or
 * answered from remembered state.
 */
#include "window/shell_launcher_window.h"

#include <cstdio>
#include <iostream>

namespace tavik::window {

namespace {

WindowResult wrap(const shell::ShellResult& result, const char* operation) {
  if (result) return {};
  return std::unexpected(
      WindowError(std::string(operation) + " failed: " + result.error().message()));
}

}  // namespace

std::atomic<int>& ShellLauncherWindowPlatform::pending_key_releases() {
  static std::atomic<int> count{0};
  return count;
}

WindowResult ShellLauncherWindowPlatform::set_size(std::uint32_t width, std::uint32_t height) {
  return wrap(window_.set_size({width, height}), "set_size");
}

WindowResult ShellLauncherWindowPlatform::set_position(std::int32_t x, std::int32_t y) {
  return wrap(window_.set_position({x, y}), "set_position");
}

WindowResult ShellLauncherWindowPlatform::set_always_on_top(bool on) {
  return wrap(window_.set_always_on_top(on), "set_always_on_top");
}

WindowResult ShellLauncherWindowPlatform::show_and_focus() {
  if (auto r = panel_.focus_webview(panel_window_, true); !r) {
    return std::unexpected(WindowError("show failed: " + r.error()));
  }
  return {};
}

WindowResult ShellLauncherWindowPlatform::hide() { return wrap(window_.hide(), "hide"); }

std::optional<ForegroundTarget> ShellLauncherWindowPlatform::external_foreground_target() {
  const std::int32_t self = primitives_.self_pid();
  if (shell_.is_main_thread()) {
    // With this program in front, or off the main thread, control falls through to the remembered
    // process.
    if (auto front = primitives_.frontmost_application(); front && *front != self) {
      last_external_pid().store(*front);
      return target_for_pid(static_cast<std::uint32_t>(*front));
    }
  }
  const std::int32_t last = last_external_pid().load();
  if (last > 0 && last != self) return target_for_pid(static_cast<std::uint32_t>(last));
  return std::nullopt;
}

WindowResult ShellLauncherWindowPlatform::return_focus_to(const ForegroundTarget& target) {
  WindowResult result;
  // An id above 2147483647 turns negative here and is refused below: 4294967295 becomes -1.
  const auto pid = static_cast<std::int32_t>(target.process_id);
  if (!shell_.is_main_thread()) {
    result = std::unexpected(WindowError("foreground restore requires the main thread"));
  } else if (pid < 0) {
    result = std::unexpected(WindowError("invalid target process ID"));
  } else {
    // Remembered before the restore is tried, so a failed restore keeps it. 0 and this program's
    // own id leave the earlier value in place.
    if (pid != 0 && pid != primitives_.self_pid()) last_external_pid().store(pid);
    panel_.drop_key_focus(panel_window_);
    if (auto r = primitives_.restore_foreground_application(pid); !r) {
      result = std::unexpected(WindowError(std::string(paste::message(r.error()))));
    }
  }

  // Whatever the hand-back gave, the panel lets go of the keyboard shortly
  // afterwards if it still holds it.
  // The launcher joins the delay's thread before the window and the panel go.
  pending_key_releases().fetch_add(1);
  // The callback runs on the delay's thread, so the release itself is posted to the main loop. The
  // count drops once posting returns; zero does not mean that the release has run.
  delayed_.call_after(
      key_release_delay, [&shell = shell_, &window = panel_window_, &panel = panel_] {
        // A failure to post is dropped: the main loop is ending.
        (void)shell.post_to_main([&window, &panel] { panel.release_key_if_held(window); });
        pending_key_releases().fetch_sub(1);
      });
  return result;
}

PanelResult ShellLauncherWindowPlatform::set_non_activating(bool on) {
  launcher_may_become_key().store(!on);
  if (!on) {
    // Letting the panel take the keyboard again never fails; the window
    // follows as soon as the main thread gets to it.
    if (shell_.is_main_thread()) {
      (void)panel_.apply_non_activating(panel_window_, false);
    } else {
      (void)shell_.post_to_main([&panel = panel_, &window = panel_window_] {
        // Read again when the task runs: if the panel was made non-activating since the post, the
        // flag is false and this late task must not undo that.
        if (launcher_may_become_key().load()) (void)panel.apply_non_activating(window, false);
      });
    }
    return {};
  }
  if (!shell_.is_main_thread()) {
    return std::unexpected("launcher window access requires the main thread");
  }
  return panel_.apply_non_activating(panel_window_, true);
}

PanelResult ShellLauncherWindowPlatform::set_pinned_shape(const std::optional<ScreenRect>& shape) {
  return panel_.set_pinned_shape(panel_window_, shape);
}

PanelResult ShellLauncherWindowPlatform::activate_for_input() {
  // The flag and the panel are opened up before the focus is asked for, because a non-activating
  // panel does not take the keyboard.
  launcher_may_become_key().store(true);
  (void)panel_.apply_non_activating(panel_window_, false);
  if (auto r = panel_.focus_webview(panel_window_, false); !r) {
    return std::unexpected("activate failed: " + r.error());
  }
  return {};
}

std::optional<shell::LogicalSize> window_outer_size(const shell::Window& window) {
  // The shell answers in points already (its scale is applied inside).
  auto size = window.outer_size();
  // A size such as 640 by 0 counts as unknown, so callers get two non-zero sides or nothing.
  if (!size || size->width == 0 || size->height == 0) return std::nullopt;
  return *size;
}

}  // namespace tavik::window
