#include "window/fake_launcher_panel.h"

namespace tavik::window {

void FakeLauncherPanel::configure(PanelWindow&) { calls.push_back("configure"); }

PanelResult FakeLauncherPanel::focus_webview(PanelWindow& window, bool order_front) {
  calls.push_back(order_front ? "focus_webview(front)" : "focus_webview");
  if (fail_focus) return std::unexpected(*fail_focus);
  if (order_front) (void)window.show();
  (void)window.set_focus();
  return {};
}

PanelResult FakeLauncherPanel::apply_non_activating(PanelWindow&, bool on) {
  calls.push_back(on ? "non_activating(on)" : "non_activating(off)");
  if (fail_non_activating) return std::unexpected(*fail_non_activating);
  non_activating = on;
  return {};
}

PanelResult FakeLauncherPanel::set_pinned_shape(PanelWindow&,
                                                const std::optional<ScreenRect>& new_shape) {
  calls.push_back(new_shape ? "shape" : "shape(none)");
  if (fail_shape) return std::unexpected(*fail_shape);
  shape = new_shape;
  return {};
}

void FakeLauncherPanel::drop_key_focus(PanelWindow&) { calls.push_back("drop_key_focus"); }

void FakeLauncherPanel::release_key_if_held(PanelWindow&) { calls.push_back("release_key"); }

}  // namespace tavik::window
