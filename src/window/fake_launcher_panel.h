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
using platform::ScreenRect;

// Records every call; each operation can be made to fail.
class FakeLauncherPanel : public LauncherPanel {
 public:
  void configure(shell::Window& window) override;
  PanelResult focus_webview(shell::Window& window, bool order_front) override;
  PanelResult apply_non_activating(shell::Window& window, bool on) override;
  PanelResult set_pinned_shape(shell::Window& window,
                               const std::optional<ScreenRect>& shape) override;
  void drop_key_focus(shell::Window& window) override;
  void release_key_if_held(shell::Window& window) override;
  bool focus_report_is_stale(shell::Window&, bool) override { return stale_focus_report; }

  std::vector<std::string> calls;
  bool stale_focus_report = false;
  std::optional<std::string> fail_focus, fail_non_activating, fail_shape;
  std::optional<ScreenRect> shape;  // the last shape set
  bool non_activating = false;
};

}  // namespace tavik::window
