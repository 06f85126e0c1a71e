/*
 * Connects the settings to the double-tap runtime. Applying them builds a dispatch and a spawner
 * and lets the runtime decide whether a hook is installed, kept or removed; a recognised double
 * tap later comes back through the dispatch as an event.
 */
#include "hookmod/apply.h"

#include <cstdio>
#include <stdexcept>

#include "window/launch_request.h"

namespace tavik::hookmod {

Dispatch ctrl_double_tap_dispatch(app::AppHandle& app,
                                  std::shared_ptr<app::HotkeyCaptureSuspendFlag> suspend) {
  return [&app, suspend = std::move(suspend)] {
    // Read at each double tap, so a recording opened after the hook was installed still holds it
    // back.
    if (suspend->suspended.load(std::memory_order_acquire)) return;
    const window::LauncherRequest request{window::LaunchTrigger::CtrlDoubleTap, {}, ""};
    app.emit("show-launcher-requested", window::to_json(request));
  };
}

void apply_ctrl_double_tap_config(app::AppHandle& app, const config::AppConfig& settings) {
  auto runtime = app.state().try_get<CtrlDoubleTapRuntime>();
  auto suspend = app.state().try_get<app::HotkeyCaptureSuspendFlag>();
  if (!runtime || !suspend) {
    throw std::logic_error("the Control double-tap runtime or the hotkey-capture flag is missing");
  }
  // Held to the end, since status refers to a field of the runtime.
  std::lock_guard lock(runtime->mutex);
  auto monitors = app.services().modifier_monitors;
  shell::Shell& shell = app.shell();
  // Capturing by reference suffices for the spawner, which runs only inside apply; shell must
  // outlive the hook, which keeps the main-thread check.
  const HookSpawner spawn = [&](std::uint64_t interval, Dispatch dispatch) {
    return CtrlDoubleTapHook::spawn_with_interval(
        monitors.get(), [&shell] { return shell.is_main_thread(); }, interval, std::move(dispatch));
  };
  const auto& status =
      runtime->apply(settings.ctrl_double_tap_enabled, settings.ctrl_double_tap_interval_ms,
                     ctrl_double_tap_dispatch(app, std::move(suspend)), spawn);
  if (status.kind == DoubleTapStatus::Kind::Error) {
    std::fprintf(stderr, "Ctrl double-tap hook disabled: %s\n", status.error.c_str());
  }
}

}  // namespace tavik::hookmod
