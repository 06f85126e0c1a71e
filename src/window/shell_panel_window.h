// The shell's window and main loop as the platform's launcher panel sees them.
#pragma once

#include "platform/launcher_panel.h"
#include "shell/shell.h"

namespace tavik::window {

// One shell window under the panel's interface; errors carry the shell's text.
class ShellPanelWindow : public platform::PanelWindow {
 public:
  explicit ShellPanelWindow(shell::Window& window) : window_(window) {}

  shell::Window& shell_window() const { return window_; }

  platform::PanelResult show() override;
  platform::PanelResult hide() override;
  platform::PanelResult set_focus() override;
  std::expected<platform::PanelPoint, std::string> outer_position() const override;
  std::expected<platform::PanelSize, std::string> outer_size() const override;
  platform::PanelResult set_size(platform::PanelSize size) override;
  platform::PanelResult set_position(platform::PanelPoint position) override;
  void* native_window() const override { return window_.native_window(); }

 private:
  shell::Window& window_;
};

// The shell's main-loop posting under the panel's interface.
class ShellMainThread : public platform::MainThread {
 public:
  explicit ShellMainThread(shell::Shell& shell) : shell_(shell) {}

  platform::PanelResult post(std::function<void()> fn) override;
  bool is_current() const override { return shell_.is_main_thread(); }

 private:
  shell::Shell& shell_;
};

}  // namespace tavik::window
