// The launcher's window commands and pinning, and the settings window.

#include "commands/handlers.h"
#include "window/launcher.h"

namespace tavik::commands::handlers {
namespace {

// The launcher, or the answer that this run has none.
std::expected<window::Launcher*, Json> launcher_of(Call& call) {
  // The pointer is null when this run has no launcher. The error is taken out of not_available()'s
  // reply and wrapped again, because the success type here is a pointer and not Json.
  if (auto* launcher = call.app.services().launcher) return launcher;
  return std::unexpected(not_available(call).error());
}

// Turns a window result without a value into a reply: JSON null on success, otherwise the error's
// text.
Reply answer(const window::WindowResult& result) {
  if (!result) return std::unexpected(message_error(result.error().message()));
  return Json(nullptr);
}

}  // namespace

Reply hide_launcher(Call& call) {
  TAVIK_TRY(auto launcher, launcher_of(call));
  return answer(launcher->hide_launcher());
}

Reply begin_launcher_shelf_drag(Call& call) {
  TAVIK_TRY(auto launcher, launcher_of(call));
  return answer(launcher->begin_launcher_shelf_drag());
}

Reply begin_settings_window_drag(Call& call) {
  TAVIK_TRY(auto launcher, launcher_of(call));
  return answer(launcher->begin_settings_window_drag());
}

Reply begin_annotate_window_drag(Call& call) {
  TAVIK_TRY(auto launcher, launcher_of(call));
  return answer(launcher->begin_annotate_window_drag());
}

Reply set_launcher_pinned(Call& call) {
  TAVIK_TRY(auto launcher, launcher_of(call));
  // Read after the launcher lookup, so a run without a launcher answers "not available" even when
  // the flag is missing.
  TAVIK_TRY(auto pinned, call.args.flag("pinned"));
  auto now = launcher->set_launcher_pinned(pinned);
  if (!now) return std::unexpected(message_error(now.error().message()));
  // Replies with the state the launcher reports back, which callers should use instead of the one
  // they asked for.
  return Json(*now);
}

Reply activate_pinned_launcher(Call& call) {
  TAVIK_TRY(auto launcher, launcher_of(call));
  return answer(launcher->activate_pinned_launcher());
}

Reply release_pinned_launcher(Call& call) {
  TAVIK_TRY(auto launcher, launcher_of(call));
  launcher->release_pinned_launcher();
  return Json(nullptr);
}

Reply open_settings_window(Call& call) {
  TAVIK_TRY(auto launcher, launcher_of(call));
  auto opened = launcher->open_settings_window();
  // This error goes to message_error() directly, without message(), so answer() cannot be used
  // here.
  if (!opened) return std::unexpected(message_error(opened.error()));
  return Json(nullptr);
}

Reply hide_settings_window(Call& call) {
  TAVIK_TRY(auto launcher, launcher_of(call));
  launcher->hide_settings_window();
  return Json(nullptr);
}

}  // namespace tavik::commands::handlers
