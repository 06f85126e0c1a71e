// A launcher panel that records every call; each operation can be made to
// fail. For tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/launcher_panel.h"

namespace tavik::window {

using platform::LauncherPanel;
using platform::PanelResult;
using platform::PanelWindow;
using platform::ScreenRect;

// Records every call; each operation can be made to fail.
class FakeLauncherPanel : public LauncherPanel {
 public:
  void configure(PanelWindow& window) override;
  PanelResult focus_webview(PanelWindow& window, bool order_front) override;
  PanelResult apply_non_activating(PanelWindow& window, bool on) override;
  PanelResult set_pinned_shape(PanelWindow& window,
                               const std::optional<ScreenRect>& shape) override;
  void drop_key_focus(PanelWindow& window) override;
  void release_key_if_held(PanelWindow& window) override;
  bool focus_report_is_stale(PanelWindow&, bool) override { return stale_focus_report; }

  std::vector<std::string> calls;
  bool stale_focus_report = false;
  std::optional<std::string> fail_focus, fail_non_activating, fail_shape;
  std::optional<ScreenRect> shape;  // the last shape set
  bool non_activating = false;
};

}  // namespace tavik::window
