// The GTK shell with synchronous helpers that tests and benchmarks use to drive
// the pages of a started shell without running the full event loop. Not part
// of the program.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "shell/gtk_shell.h"

namespace tavik::shell {

class ProbedGtkShell : public GtkShell {
 public:
  using GtkShell::GtkShell;

  // Runs script as the body of an async function in the window's page and
  // answers its (awaited) result as JSON, pumping the main loop meanwhile.
  std::expected<Json, std::string> evaluate(const std::string& label, const std::string& script,
                                            std::chrono::milliseconds timeout);
  // Whether the window is mapped on the X server, and its page's current URI.
  bool is_mapped(const std::string& label);
  // Whether the window holds the keyboard focus.
  bool is_active(const std::string& label);
  std::string page_uri(const std::string& label);
  // The RGBA value of one pixel of a mapped window as the X server holds it.
  std::optional<std::array<std::uint8_t, 4>> read_pixel(const std::string& label, int x, int y);
  // The RGB value of one pixel of the screen, as the user sees it.
  static std::optional<std::array<std::uint8_t, 3>> read_screen_pixel(int x, int y);
  // Whether a compositing manager runs on the screen.
  static bool screen_composited();
  // Pumps the main loop until done() holds or the timeout passes.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
};

}  // namespace tavik::shell
