// Fake launcher window platform and screens for the controller's tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "window/launcher_window_platform.h"

namespace tavik::window::testing {

// Stands in for the real window: each operation that returns a result is logged in calls and
// succeeds unless its name is a key in failures. The key is the method name, not the logged text,
// so set_always_on_top is logged as "on_top(true)" but made to fail through "set_always_on_top".
class FakeWindowPlatform : public LauncherWindowPlatform {
 public:
  WindowResult set_size(std::uint32_t w, std::uint32_t h) override {
    return op("set_size(" + std::to_string(w) + "," + std::to_string(h) + ")", "set_size");
  }
  WindowResult set_position(std::int32_t x, std::int32_t y) override {
    return op("set_position(" + std::to_string(x) + "," + std::to_string(y) + ")", "set_position");
  }
  WindowResult set_always_on_top(bool on) override {
    return op(on ? "on_top(true)" : "on_top(false)", "set_always_on_top");
  }
  WindowResult show_and_focus() override { return op("show_and_focus", "show_and_focus"); }
  WindowResult hide() override { return op("hide", "hide"); }
  // Returns the preset value and leaves no entry in calls.
  std::optional<ForegroundTarget> external_foreground_target() override { return external; }
  WindowResult return_focus_to(const ForegroundTarget& t) override {
    return op("return_focus_to(" + std::to_string(t.process_id) + ")", "return_focus_to");
  }
  PanelResult set_non_activating(bool on) override {
    return panel(on ? "non_activating(true)" : "non_activating(false)", "set_non_activating");
  }
  PanelResult set_pinned_shape(const std::optional<ScreenRect>& shape) override {
    // Only the presence of a shape is logged, not its coordinates.
    return panel(shape ? "shape" : "shape(none)", "set_pinned_shape");
  }
  PanelResult activate_for_input() override { return panel("activate", "activate_for_input"); }

  std::map<std::string, std::string> failures;  // operation -> error text
  std::vector<std::string> calls;
  std::optional<ForegroundTarget> external;

 private:
  // Logs before looking for a failure, so a failing operation still appears in calls. A misspelled
  // key matches nothing and the operation succeeds.
  WindowResult op(std::string call, const std::string& name) {
    calls.push_back(std::move(call));
    if (auto it = failures.find(name); it != failures.end()) {
      return std::unexpected(WindowError(it->second));
    }
    return {};
  }
  // Works like op, but the error is the bare text instead of a WindowError.
  PanelResult panel(std::string call, const std::string& name) {
    calls.push_back(std::move(call));
    if (auto it = failures.find(name); it != failures.end()) return std::unexpected(it->second);
    return {};
  }
};

// Answers from public fields, which a test can change or reset to act out a missing screen.
class FakeScreens : public ScreenQueries {
 public:
  std::optional<ScreenRect> monitor_work_area_for_target(
      std::optional<std::uint32_t> target) override {
    // Only the presence of a target matters; its value is ignored, so every target shares one
    // area.
    return target ? target_area : std::nullopt;
  }
  std::optional<ScreenRect> fallback_monitor_work_area() override { return main_area; }
  std::optional<ScreenRect> window_rect_for_target(std::optional<std::uint32_t> target) override {
    return target ? target_window : std::nullopt;
  }

  // Rectangles are x, y, width and height. This area starts at y 25 and ends at 900.
  std::optional<ScreenRect> target_area = ScreenRect{0, 25, 1440, 875};
  std::optional<ScreenRect> main_area = ScreenRect{0, 0, 1280, 800};
  std::optional<ScreenRect> target_window = ScreenRect{200, 100, 1000, 700};
};

}  // namespace tavik::window::testing
