// Reading, previewing, saving and resetting the settings.

#include "commands/settings_commands.h"

#include "autostart/autostart.h"
#include "commands/events.h"
#include "commands/handlers.h"
#include "commands/store_access.h"
#include "common/time.h"
#include "config/retention_limits.h"
#include "config/shared_config.h"
#include "hookmod/apply.h"
#include "hotkey/hotkey.h"
#include "i18n/i18n.h"

namespace tavik::commands {
namespace {

// Serves the settings view: it reads the settings, previews what a save would delete, saves, and
// resets to defaults. Preview and save share prepare_settings_save, so both judge an input by the
// same checks. A save first ends any pending hotkey recording, then takes the new hotkey, sets the
// login item, writes the file, and only then replaces the shared settings and updates the parts
// that depend on them. Confirmed deletions come after that, and the settings event closes a
// completed save or reset.
autostart::LoginItemStatus login_item_status(app::AppHandle& app) {
  const auto& login_items = app.services().login_items;
  return login_items ? login_items->status() : autostart::LoginItemStatus::NotFound;
}

// A missing service gives a failed status, not an error, so a save or reset carries on.
tray::AutostartStatus apply_autostart(app::AppHandle& app, bool enabled) {
  const auto& login_items = app.services().login_items;
  if (!login_items) return tray::AutostartStatus::failed("start at login is not available here");
  return autostart::apply_autostart_status(*login_items, enabled);
}

// `settings` is what the view should show as its config, which is not necessarily what was stored:
// save_settings passes the new values when confirmation is pending, but the current ones when the
// hotkey could not be taken.
Json save_result(const config::AppConfig& settings, const SettingsSavePreview& preview,
                 const tray::AutostartStatus& autostart) {
  Json out = Json::object();
  out["config"] = to_dto(settings);
  out["preview"] = to_json(preview);
  out["autostartStatus"] = tray::to_json(autostart);
  return out;
}

std::expected<AppConfigDto, Json> read_input(Call& call) {
  TAVIK_TRY(const Json* value, call.args.value("input"));
  auto input = read_app_config_dto(*value);
  // Ties the parse error to the "input" argument, as for other rejected arguments.
  if (!input) return std::unexpected(call.args.reject("input", input.error()));
  return std::move(*input);
}

}  // namespace

// Following the system is passed as no value, distinct from false, which forces light widgets.
void apply_widget_theme(shell::Shell& shell, config::ThemePreference theme) {
  switch (theme) {
    case config::ThemePreference::System:
      shell.set_dark_widgets(std::nullopt);
      break;
    case config::ThemePreference::Light:
      shell.set_dark_widgets(false);
      break;
    case config::ThemePreference::Dark:
      shell.set_dark_widgets(true);
      break;
  }
}

// Settings that fail validation, or a store that cannot plan, are errors. A hotkey that does not
// parse is not: it travels in the preview's status, so the view still gets the deletion counts.
// save_settings must therefore check that status itself before saving.
std::expected<PreparedSettingsSave, std::string> prepare_settings_save(store::Store& store,
                                                                       AppConfigDto input,
                                                                       std::int64_t now_ms) {
  auto validated = validate_settings(std::move(input));
  if (!validated) return std::unexpected(validated.error().message());
  HotkeyValidationStatus hotkey_status;
  if (auto parsed = hotkey::parse_hotkey(validated->launch_hotkey); !parsed) {
    hotkey_status = {HotkeyValidationStatus::Kind::Invalid, parsed.error().message()};
  }
  auto plan = store.preview_retention(config::retention_limits(*validated), now_ms);
  if (!plan) return std::unexpected(plan.error().message());
  return PreparedSettingsSave{std::move(*validated),
                              SettingsSavePreview::from_plan(*plan, std::move(hotkey_status))};
}

namespace handlers {

Reply get_settings(Call& call) {
  TAVIK_TRY(auto settings, call.state<config::SharedConfig>("settings"));
  const auto status = login_item_status(call.app);
  // A login item still waiting for approval counts as switched on. Without the service the status
  // is NotFound, which reads as off.
  const bool enabled = status == autostart::LoginItemStatus::Enabled ||
                       status == autostart::LoginItemStatus::RequiresApproval;
  // In memory only: the file is not written. Neither this nor the read
  // waits for a capture that reads the settings meanwhile.
  settings->set_autostart_enabled(enabled);
  return to_dto(settings->snapshot());
}

Reply preview_settings_save(Call& call) {
  TAVIK_TRY(auto shared_store, call.state<store::SharedStore>("store"));
  TAVIK_TRY(auto input, read_input(call));
  auto prepared = with_store(*shared_store, [&](store::Store& store) {
    return prepare_settings_save(store, std::move(input), now_millis());
  });
  if (!prepared) return std::unexpected(message_error(prepared.error()));
  return to_json(prepared->preview);
}

Reply save_settings(Call& call) {
  TAVIK_TRY(auto shared_store, call.state<store::SharedStore>("store"));
  TAVIK_TRY(auto settings, call.state<config::SharedConfig>("settings"));
  TAVIK_TRY(auto input, read_input(call));
  TAVIK_TRY(const bool confirm_delete, call.args.flag("confirmDelete"));
  TAVIK_TRY(auto autostart_state, call.state<tray::AutostartStatusState>("autostartState"));
  app::AppHandle& app = call.app;

  // Comes before the early returns below, so an abandoned recording does not leave the launch
  // hotkey unregistered. It also matters when the hotkey text is unchanged, since the swap further
  // down is then skipped. A later end_hotkey_capture finds the flag cleared and registers nothing.
  force_resume_capture_if_pending(app);

  std::filesystem::path config_path;
  auto prepared = with_store(*shared_store, [&](store::Store& store) {
    config_path = store.paths().config_path;
    return prepare_settings_save(store, std::move(input), now_millis());
  });
  if (!prepared) return std::unexpected(message_error(prepared.error()));
  config::AppConfig& next = prepared->settings;
  SettingsSavePreview& preview = prepared->preview;

  // Nothing is saved for a hotkey that does not parse, nor for deletions the
  // user has not confirmed yet.
  if (preview.hotkey_status.kind == HotkeyValidationStatus::Kind::Invalid ||
      (preview.requires_confirmation && !confirm_delete)) {
    // An ordinary answer, not a rejection: the preview tells the view what is wrong or needs
    // confirming, and the caller can send the save again with confirmDelete set.
    return save_result(next, preview, autostart_state->get());
  }

  // A copy of the old values. The comparisons for language and theme run after the shared settings
  // are replaced and still need them.
  const config::AppConfig current = settings->snapshot();
  if (next.launch_hotkey != current.launch_hotkey) {
    if (auto swapped = reregister_launch_hotkey(app, current.launch_hotkey, next.launch_hotkey);
        !swapped) {
      // The hotkey is tried before anything is stored, so a combination that cannot be registered
      // ends the save with the file and the shared settings unchanged.
      preview.hotkey_status = {HotkeyValidationStatus::Kind::RegistrationFailed, swapped.error()};
      return save_result(current, preview, autostart_state->get());
    }
  }
  if (next.autostart_enabled != current.autostart_enabled) {
    // A failure here does not stop the save; it is kept as the autostart status and returned with
    // the result.
    autostart_state->set(apply_autostart(app, next.autostart_enabled));
  }
  // The file is written before memory is replaced, so when the write fails the shared settings
  // keep their old values and no event is sent.
  if (auto saved = next.save_to_path(config_path); !saved) {
    return std::unexpected(message_error(saved.error().message()));
  }
  *settings->write() = next;
  hookmod::apply_ctrl_double_tap_config(app, next);
  if (next.language != current.language) (void)tray::refresh_tray_menu(app.shell(), next);
  if (next.theme != current.theme) apply_widget_theme(app.shell(), next.theme);

  if (confirm_delete && preview.delete_item_count > 0) {
    auto applied = with_store(*shared_store, [&](store::Store& store) {
      // The plan is worked out anew with the current time, so the number deleted can differ from
      // the number previewed. The answer is rebuilt from the applied plan for that reason.
      return store.apply_retention(config::retention_limits(next), now_millis());
    });
    if (!applied) return std::unexpected(message_error(applied.error().message()));
    app.emit(event::kHistoryUpdated, nullptr);
    preview = SettingsSavePreview::from_plan(*applied, std::move(preview.hotkey_status));
    // The deletions are done, so the view must not ask for them again.
    preview.requires_confirmation = false;
  }
  app.emit(event::kSettingsUpdated, nullptr);
  return save_result(next, preview, autostart_state->get());
}

Reply reset_settings_to_defaults(Call& call) {
  TAVIK_TRY(auto settings, call.state<config::SharedConfig>("settings"));
  TAVIK_TRY(auto shared_store, call.state<store::SharedStore>("store"));
  TAVIK_TRY(auto autostart_state, call.state<tray::AutostartStatusState>("autostartState"));
  app::AppHandle& app = call.app;

  force_resume_capture_if_pending(app);
  // A default-constructed config is the source of the defaults. No retention is applied in a
  // reset, so it deletes no history.
  const config::AppConfig defaults;
  const std::filesystem::path config_path =
      with_store(*shared_store, [](store::Store& store) { return store.paths().config_path; });
  const config::AppConfig current = settings->snapshot();
  if (defaults.launch_hotkey != current.launch_hotkey) {
    if (auto swapped = reregister_launch_hotkey(app, current.launch_hotkey, defaults.launch_hotkey);
        !swapped) {
      // Unlike a save, which answers with a status, a reset rejects the command when the default
      // hotkey cannot be taken.
      return std::unexpected(message_error(swapped.error()));
    }
  }
  // The login item and its recorded status are touched only if the setting was on.
  if (current.autostart_enabled) autostart_state->set(apply_autostart(app, false));
  if (auto saved = defaults.save_to_path(config_path); !saved) {
    return std::unexpected(message_error(saved.error().message()));
  }
  *settings->write() = defaults;
  hookmod::apply_ctrl_double_tap_config(app, defaults);
  if (current.language != config::LanguagePreference::System) {
    (void)tray::refresh_tray_menu(app.shell(), defaults);
  }
  if (current.theme != defaults.theme) apply_widget_theme(app.shell(), defaults.theme);
  app.emit(event::kSettingsUpdated, nullptr);
  return to_dto(defaults);
}

}  // namespace handlers
}  // namespace tavik::commands
