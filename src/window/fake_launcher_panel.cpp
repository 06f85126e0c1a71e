/*
 * Logs each call before checking for a configured failure, so failed attempts appear in calls too.
 * A failing operation returns early and leaves shape and non_activating as the last success set
 * them.
 */
#include "window/fake_launcher_panel.h"

namespace tavik::window {

void FakeLauncherPanel::configure(shell::Window&) { calls.push_back("configure"); }

PanelResult FakeLauncherPanel::focus_webview(shell::Window& window, bool order_front) {
  calls.push_back(order_front ? "focus_webview(front)" : "focus_webview");
  if (fail_focus) return std::unexpected(*fail_focus);
  // The window is shown only when ordering front is requested, but focus is set either way. Both
  // results are dropped, so fail_focus alone decides whether this operation fails.
  if (order_front) (void)window.show();
  (void)window.set_focus();
  return {};
}

PanelResult FakeLauncherPanel::apply_non_activating(shell::Window&, bool on) {
  calls.push_back(on ? "non_activating(on)" : "non_activating(off)");
  if (fail_non_activating) return std::unexpected(*fail_non_activating);
  non_activating = on;
  return {};
}

PanelResult FakeLauncherPanel::set_pinned_shape(shell::Window&,
                                                const std::optional<ScreenRect>& new_shape) {
  calls.push_back(new_shape ? "shape" : "shape(none)");
  if (fail_shape) return std::unexpected(*fail_shape);
  shape = new_shape;
  return {};
}

void FakeLauncherPanel::drop_key_focus(shell::Window&) { calls.push_back("drop_key_focus"); }

void FakeLauncherPanel::release_key_if_held(shell::Window&) { calls.push_back("release_key"); }

}  // namespace tavik::window
