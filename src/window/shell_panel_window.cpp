/*
 * Adapts the shell's window and main loop to the interfaces the launcher panel works with. Calls
 * go straight to the shell object held by reference, and nothing is cached, so positions and sizes
 * are read afresh on each call.
 */
#include "window/shell_panel_window.h"

namespace tavik::window {

namespace {

// Keeps only the message text of a shell error, since the panel's results carry a plain string.
platform::PanelResult panel_result(const shell::ShellResult& result) {
  if (result) return {};
  return std::unexpected(result.error().message());
}

}  // namespace

platform::PanelResult ShellPanelWindow::show() { return panel_result(window_.show()); }

platform::PanelResult ShellPanelWindow::hide() { return panel_result(window_.hide()); }

platform::PanelResult ShellPanelWindow::set_focus() { return panel_result(window_.set_focus()); }

std::expected<platform::PanelPoint, std::string> ShellPanelWindow::outer_position() const {
  auto position = window_.outer_position();
  // A failed query is passed on as an error, so a caller can tell it from a real position of 0, 0.
  if (!position) return std::unexpected(position.error().message());
  return platform::PanelPoint{position->x, position->y};
}

std::expected<platform::PanelSize, std::string> ShellPanelWindow::outer_size() const {
  auto size = window_.outer_size();
  if (!size) return std::unexpected(size.error().message());
  return platform::PanelSize{size->width, size->height};
}

platform::PanelResult ShellPanelWindow::set_size(platform::PanelSize size) {
  return panel_result(window_.set_size({size.width, size.height}));
}

platform::PanelResult ShellPanelWindow::set_position(platform::PanelPoint position) {
  return panel_result(window_.set_position({position.x, position.y}));
}

platform::PanelResult ShellMainThread::post(std::function<void()> fn) {
  // Success means that the shell accepted the task, not that it has run.
  return panel_result(shell_.post_to_main(std::move(fn)));
}

}  // namespace tavik::window
