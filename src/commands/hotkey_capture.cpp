// Recording a new launch hotkey: while the settings view records, the launch
// hotkey is unregistered and the Control double tap muted.

#include <cstdio>

#include "app_state/shared_state.h"
#include "commands/handlers.h"
#include "commands/settings_commands.h"
#include "config/shared_config.h"
#include "hotkey/launch_hotkey.h"

namespace tavik::commands {
namespace {

std::shared_ptr<hotkey::LaunchHotkeySlot> launch_hotkey_slot(app::AppHandle& app) {
  auto slot = app.state().try_get<hotkey::LaunchHotkeySlot>();
  if (!slot) throw std::logic_error("the launch-hotkey slot is not managed");
  return slot;
}

std::string stored_hotkey(app::AppHandle& app) {
  auto settings = app.state().try_get<config::SharedConfig>();
  if (!settings) throw std::logic_error("the settings are not managed");
  return settings->read()->launch_hotkey;
}

// Puts a new registration in the slot; whatever was there is unregistered.
void store_in_slot(app::AppHandle& app, hotkey::RegisteredLaunchHotkey registered) {
  auto slot = launch_hotkey_slot(app);
  std::optional<hotkey::RegisteredLaunchHotkey> old;
  {
    std::lock_guard lock(slot->mutex);
    old = std::move(slot->hotkey);
    slot->hotkey.emplace(std::move(registered));
  }
}

// Empties the slot and unregisters what it held, outside the slot's lock.
void clear_slot(app::AppHandle& app) {
  auto slot = launch_hotkey_slot(app);
  std::optional<hotkey::RegisteredLaunchHotkey> old;
  std::lock_guard lock(slot->mutex);
  old.swap(slot->hotkey);
}

// Registers the stored hotkey text again after a recording.
std::expected<void, std::string> register_stored(app::AppHandle& app, std::string_view text) {
  auto registered = hotkey::register_launch_hotkey_text(app.shell(), text);
  if (!registered) return std::unexpected(registered.error());
  store_in_slot(app, std::move(*registered));
  return {};
}

}  // namespace

void force_resume_capture_if_pending(app::AppHandle& app) {
  auto flag = app.state().try_get<app::HotkeyCaptureSuspendFlag>();
  if (!flag || !flag->suspended.load()) return;
  const std::string text = stored_hotkey(app);
  if (!flag->suspended.exchange(false)) return;
  if (auto r = register_stored(app, text); !r) {
    std::fprintf(stderr, "force_resume_capture_if_pending failed to re-register hotkey: %s\n",
                 r.error().c_str());
  }
}

std::expected<void, std::string> reregister_launch_hotkey(app::AppHandle& app,
                                                          std::string_view current,
                                                          std::string_view next) {
  auto parsed = hotkey::parse_hotkey(next);
  if (!parsed) return std::unexpected(parsed.error().message());
  // The old shortcut is unregistered before the new one is taken.
  clear_slot(app);
  auto registered = hotkey::RegisteredLaunchHotkey::register_hotkey(app.shell(), *parsed);
  if (registered) {
    store_in_slot(app, std::move(*registered));
    return {};
  }
  // Put the previous hotkey back where it can be.
  if (auto back = hotkey::register_launch_hotkey_text(app.shell(), current)) {
    store_in_slot(app, std::move(*back));
  }
  return std::unexpected(registered.error());
}

namespace handlers {

Reply begin_hotkey_capture(Call& call) {
  TAVIK_TRY(auto flag, call.state<app::HotkeyCaptureSuspendFlag>("captureFlag"));
  if (!flag->suspended.exchange(true)) clear_slot(call.app);
  return Json(nullptr);
}

Reply end_hotkey_capture(Call& call) {
  TAVIK_TRY(auto flag, call.state<app::HotkeyCaptureSuspendFlag>("captureFlag"));
  TAVIK_TRY(auto settings, call.state<config::SharedConfig>("settings"));
  const std::string text = settings->read()->launch_hotkey;
  HotkeyValidationStatus status;
  if (flag->suspended.exchange(false)) {
    if (auto r = register_stored(call.app, text); !r) {
      std::fprintf(stderr, "end_hotkey_capture failed to re-register hotkey: %s\n",
                   r.error().c_str());
      status = {HotkeyValidationStatus::Kind::RegistrationFailed, r.error()};
    }
  }
  Json out = Json::object();
  out["hotkeyStatus"] = to_json(status);
  return out;
}

}  // namespace handlers
}  // namespace tavik::commands
