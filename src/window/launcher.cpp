#include "window/launcher.h"

#include <iostream>

#include "window/geometry.h"
#include "window/shell_launcher_window.h"

namespace tavik::window {

// The shared_ptr made from an empty owner has a non-null pointer but no ownership, so destroying
// primitives_ does not delete the workspace.
Launcher::Launcher(shell::Shell& shell, platform::Workspace& workspace, ScreenQueries& screens,
                   LauncherPanel& panel, std::shared_ptr<LauncherControllerState> controller,
                   std::shared_ptr<shelf::ShelfHotkeyState> shelf)
    : shell_(shell),
      // The workspace outlives the launcher: the primitives only borrow it.
      primitives_(std::shared_ptr<platform::Workspace>(std::shared_ptr<void>(), &workspace),
                  nullptr),
      screens_(screens),
      panel_(panel),
      controller_(std::move(controller)),
      shelf_(std::move(shelf)),
      delayed_() {}

// listener_ is empty when install never ran. delayed_ is declared last in the class and is
// therefore destroyed before the other members.
Launcher::~Launcher() {
  if (listener_) shell_.unlisten(*listener_);
}

void Launcher::install() {
  listener_ = shell_.listen("show-launcher-requested", [this](const shell::Json& payload) {
    on_show_launcher_requested(payload);
  });
  if (auto* main = main_panel_window()) {
    main->shell_window().on_event(
        [this](shell::WindowEvent event) { on_main_window_event(event); });
    panel_.configure(*main);
  }
}

ShellPanelWindow* Launcher::main_panel_window() {
  auto* main = shell_.window(kMainWindow);
  if (!main) return nullptr;
  if (!main_panel_window_ || &main_panel_window_->shell_window() != main) {
    main_panel_window_ = std::make_unique<ShellPanelWindow>(*main);
  }
  return main_panel_window_.get();
}

std::unique_ptr<LauncherWindowPlatform> Launcher::main_window_platform() {
  auto* main = main_panel_window();
  if (!main) return nullptr;
  return std::make_unique<ShellLauncherWindowPlatform>(shell_, *main, panel_, primitives_,
                                                       delayed_);
}

// Unlike external_foreground_target, this has no fallback to the last external pid: when this
// program is in front, the launcher is shown without a target.
std::optional<ForegroundTarget> Launcher::frontmost_other() {
  auto front = primitives_.frontmost_application();
  if (!front || *front == primitives_.self_pid()) return std::nullopt;
  return target_for_pid(static_cast<std::uint32_t>(*front));
}

// ---------------------------------------------------------------------------
// Launch requests

void Launcher::on_show_launcher_requested(const shell::Json& payload) {
  auto request = parse_launcher_request(payload);
  if (!request) {
    std::cerr << "Invalid launcher request payload: " << request.error() << '\n';
    return;
  }
  // The lambda is mutable so that the captured request can be moved, not copied, into the handler.
  auto posted = shell_.post_to_main([this, request = std::move(*request)]() mutable {
    handle_launcher_request(std::move(request));
  });
  if (!posted)
    std::cerr << "Launcher request dispatch failed: " << posted.error().message() << '\n';
}

void Launcher::handle_launcher_request(LauncherRequest request) {
  auto* main = main_panel_window();
  if (!main) {
    std::cerr << "Launcher request ignored: main window is missing\n";
    return;
  }
  ShellLauncherWindowPlatform platform(shell_, *main, panel_, primitives_, delayed_);
  bool was_pinned, now_pinned;
  {
    std::lock_guard lock(controller_->mutex);
    auto& controller = controller_->controller;
    was_pinned = controller.pinned;
    WindowResult result;
    if (controller.pinned) {
      auto target = platform.external_foreground_target();
      result = controller.unpin_and_hide(platform);
      if (result)
        result = controller.show_at_target(std::move(request), target, platform, screens_);
    } else {
      auto visible = main->shell_window().is_visible();
      if (visible && *visible) {
        result = controller.plain_hide(platform, controller.paste_in_progress);
      } else {
        result =
            controller.show_at_target(std::move(request), frontmost_other(), platform, screens_);
      }
    }
    if (!result) std::cerr << "Launcher request failed: " << result.error().message() << '\n';
    now_pinned = controller.pinned;
  }
  apply_launcher_pin_change(was_pinned, now_pinned);
}

void Launcher::on_main_window_event(shell::WindowEvent event) {
  auto* main = main_panel_window();
  if (!main) return;
  // A report that the window's real focus state contradicts is stale (it
  // belongs to an earlier showing, or to a keyboard grab of a global shortcut).
  if (panel_.focus_report_is_stale(*main, event == shell::WindowEvent::FocusGained)) return;
  ShellLauncherWindowPlatform platform(shell_, *main, panel_, primitives_, delayed_);
  std::lock_guard lock(controller_->mutex);
  auto& controller = controller_->controller;
  if (event == shell::WindowEvent::FocusLost) {
    // A loss reported late for an earlier showing must not hide this one.
    if (!controller.focus_loss_is_current()) return;
    if (auto r = controller.hide_with_platform(platform, HideReason::FocusLost); !r) {
      std::cerr << "Launcher focus-out hide failed: " << r.error().message() << '\n';
    }
    return;
  }
  controller.note_focus_gained();
  if (!controller.pinned || controller.pinned_active) return;
  if (auto target = platform.external_foreground_target()) {
    if (auto r = platform.return_focus_to(*target); !r) {
      std::cerr << "Pinned launcher focus hand-back failed: " << r.error().message() << '\n';
    }
  }
}

// ---------------------------------------------------------------------------
// Window commands

WindowResult Launcher::hide_or_unpin(LauncherController& controller,
                                     LauncherWindowPlatform& platform) {
  // The caller holds the controller's mutex. Both paths keep last_target while a paste is in
  // progress, since the paste still needs it.
  if (controller.pinned) return controller.unpin_and_hide(platform);
  return controller.plain_hide(platform, controller.paste_in_progress);
}

WindowResult Launcher::hide_launcher() {
  auto platform = main_window_platform();
  // A missing main window counts as success, as there is nothing to hide.
  if (!platform) return {};
  bool was, now;
  WindowResult result;
  {
    std::lock_guard lock(controller_->mutex);
    was = controller_->controller.pinned;
    result = hide_or_unpin(controller_->controller, *platform);
    now = controller_->controller.pinned;
  }
  apply_launcher_pin_change(was, now);
  return result;
}

void Launcher::hide_launcher_for_sibling_window() {
  if (auto r = hide_launcher(); !r) {
    std::cerr << "Launcher pre-hide for sibling window failed: " << r.error().message() << '\n';
  }
}

// Returns the resulting pinned state, or false when there is no main window. Pinning an already
// pinned launcher does no steps and returns true; unpinning hides the window even if it was not
// pinned.
std::expected<bool, WindowError> Launcher::set_launcher_pinned(bool pinned) {
  auto platform = main_window_platform();
  if (!platform) return false;
  bool was, now;
  WindowResult result;
  {
    std::lock_guard lock(controller_->mutex);
    auto& controller = controller_->controller;
    was = controller.pinned;
    if (!pinned) {
      result = controller.unpin_and_hide(*platform);
    } else if (!controller.pinned) {
      // Returning here skips the pin-change step, which is fine because no state has been touched
      // yet.
      if (!controller.visible) return std::unexpected(WindowError("launcher is not visible"));
      // The flag is set first and the steps after it only print their failures, so the launcher
      // counts as pinned even if one of them fails.
      controller.pinned = true;
      controller.pinned_active = false;
      if (auto r = platform->set_non_activating(true); !r) {
        report_pinned_step("set_non_activating", r.error());
      }
      if (controller.last_geometry) {
        if (auto r = platform->set_pinned_shape(pinned_shape(*controller.last_geometry)); !r) {
          report_pinned_step("set_pinned_shape", r.error());
        }
      }
      // The shelf stays on screen while typing goes back to the application the launcher was
      // opened over.
      if (controller.last_target) {
        if (auto r = platform->return_focus_to(*controller.last_target); !r) {
          report_pinned_step("return_focus_to", r.error().message());
        }
      }
    }
    now = controller.pinned;
  }
  apply_launcher_pin_change(was, now);
  // Checked only after the pin-change step, because a failed hide has already cleared the pinned
  // flag.
  if (!result) return std::unexpected(result.error());
  return now;
}

WindowResult Launcher::activate_pinned_launcher() {
  auto platform = main_window_platform();
  if (!platform) return {};
  std::lock_guard lock(controller_->mutex);
  auto& controller = controller_->controller;
  if (!controller.pinned) return {};
  // Overwritten only when an application is found, so an earlier target survives for the later
  // hand-back.
  if (auto target = platform->external_foreground_target()) controller.last_target = target;
  controller.pinned_active = true;
  // Counted before the activation, so a late focus loss from before it no longer matches the
  // latest request and is ignored.
  controller.note_focus_requested();
  if (auto r = platform->activate_for_input(); !r) return std::unexpected(WindowError(r.error()));
  return {};
}

// Ends typing but leaves the launcher pinned, so neither the hotkeys nor the pinned event are
// involved.
void Launcher::release_pinned_launcher() {
  auto platform = main_window_platform();
  if (!platform) return;
  std::lock_guard lock(controller_->mutex);
  auto& controller = controller_->controller;
  if (!controller.pinned) return;
  controller.pinned_active = false;
  if (auto r = platform->set_non_activating(true); !r) {
    report_pinned_step("set_non_activating", r.error());
  }
  if (controller.last_target) {
    if (auto r = platform->return_focus_to(*controller.last_target); !r) {
      report_pinned_step("return_focus_to", r.error().message());
    }
  }
}

WindowResult Launcher::drag(const char* label) {
  auto* window = shell_.window(label);
  if (!window) return {};
  if (auto r = window->start_dragging(); !r) {
    return std::unexpected(WindowError("start_dragging failed: " + r.error().message()));
  }
  return {};
}

// Only a pinned launcher can be dragged; otherwise this succeeds without doing anything. The lock
// is released before the drag starts.
WindowResult Launcher::begin_launcher_shelf_drag() {
  bool pinned;
  {
    std::lock_guard lock(controller_->mutex);
    pinned = shell_.window(kMainWindow) && controller_->controller.pinned;
  }
  if (!pinned) return {};
  return drag(kMainWindow);
}

WindowResult Launcher::begin_settings_window_drag() { return drag(kSettingsWindow); }

WindowResult Launcher::begin_annotate_window_drag() { return drag(kAnnotateWindow); }

std::expected<void, std::string> Launcher::open_settings_window() {
  // Runs before the lookup, so the launcher is hidden even when the settings window turns out to
  // be missing. A failed hide does not stop the opening.
  hide_launcher_for_sibling_window();
  auto* settings = shell_.window(kSettingsWindow);
  if (!settings) return std::unexpected("settings window is not registered");
  if (auto r = settings->show(); !r)
    return std::unexpected("settings show failed: " + r.error().message());
  if (auto r = settings->set_focus(); !r) {
    return std::unexpected("settings set_focus failed: " + r.error().message());
  }
  return {};
}

void Launcher::hide_settings_window() {
  if (auto* settings = shell_.window(kSettingsWindow)) (void)settings->hide();
}

// ---------------------------------------------------------------------------
// The pin-change step

void Launcher::apply_launcher_pin_change(bool was_pinned, bool now_pinned) {
  // Hiding an unpinned launcher, for example, passes false and false: the hotkeys stay untouched
  // and no event is sent.
  if (was_pinned == now_pinned) return;
  std::optional<shelf::ShelfHotkeys> taken;
  {
    std::lock_guard lock(shelf_->mutex);
    taken = std::move(shelf_->hotkeys);
    // Moving from an optional leaves it engaged with a moved-from value, so it has to be emptied
    // explicitly.
    shelf_->hotkeys.reset();
    if (now_pinned) shelf_->hotkeys = shelf::ShelfHotkeys::register_all(shell_);
  }
  taken.reset();  // unregisters the old shortcuts outside the lock
  (void)shell_.emit("launcher-pinned-changed", shell::Json{{"pinned", now_pinned}});
}

}  // namespace tavik::window
