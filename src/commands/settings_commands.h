// The settings as the settings view reads, previews, saves and resets them,
// and the launch-hotkey recording that brackets a new hotkey.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "app_state/app_handle.h"
#include "commands/json.h"
#include "config/app_config.h"
#include "retention/retention.h"
#include "store/store.h"
#include "tray/tray.h"

namespace tavik::commands {

// An AppConfigDto as read, before validation: every settings field (the one
// transfer-only key, "ctrlDoubleTapAvailable", is read and dropped).
using AppConfigDto = config::AppConfig;

// Reads an AppConfigDto given as an object (keys in any order, unknown keys
// ignored, "maxRichTextBytes" 1048576 when absent) or as an array of its 16
// values. The error is the JSON reader's complaint.
std::expected<AppConfigDto, std::string> read_app_config_dto(const Json& value);

// The toolkit's own widgets follow the theme setting: dark, light, or the
// desktop's own for "system".
void apply_widget_theme(shell::Shell& shell, config::ThemePreference theme);

// The 16 keys in their order; "ctrlDoubleTapAvailable" is always true.
Json to_dto(const config::AppConfig& settings);

// A value out of its range: "{field} must be between {min} and {max}".
struct SettingsValidationError {
  std::string_view field;
  std::uint64_t min = 0;
  std::uint64_t max = 0;
  std::string message() const;
};

// The ranges, in order, then the hotkey trimmed and the excluded
// applications normalised. The hotkey text is not parsed here.
std::expected<config::AppConfig, SettingsValidationError> validate_settings(AppConfigDto input);

// {"kind": "valid"} | {"kind": "invalid", "message"} | {"kind": "registrationFailed", "message"}
struct HotkeyValidationStatus {
  enum class Kind { Valid, Invalid, RegistrationFailed };
  Kind kind = Kind::Valid;
  std::string message;
};
Json to_json(const HotkeyValidationStatus& status);

struct SettingsSavePreview {
  std::uint64_t delete_item_count = 0;
  std::uint64_t text_count_to_delete = 0;
  std::uint64_t image_count_to_delete = 0;
  std::uint64_t image_bytes_to_delete = 0;
  bool requires_confirmation = false;
  HotkeyValidationStatus hotkey_status;

  static SettingsSavePreview from_plan(const retention::RetentionPlan& plan,
                                       HotkeyValidationStatus hotkey_status);
};
// {"requiresConfirmation", "deleteItemCount", "textCountToDelete",
//  "imageCountToDelete", "imageBytesToDelete", "hotkeyStatus"}
Json to_json(const SettingsSavePreview& preview);

struct PreparedSettingsSave {
  config::AppConfig settings;
  SettingsSavePreview preview;
};

// Validates the input, parses its hotkey (nothing is registered) and previews
// the retention plan for it. The error is the answer's message.
std::expected<PreparedSettingsSave, std::string> prepare_settings_save(store::Store& store,
                                                                       AppConfigDto input,
                                                                       std::int64_t now_ms);

// Ends a hotkey recording that is still open: the flag is cleared and the
// stored hotkey registered again (a failure is printed only).
void force_resume_capture_if_pending(app::AppHandle& app);

// Swaps the registered launch hotkey from `current` to `next`; when `next`
// cannot be registered, `current` is registered again where it can be. The
// error is the parse or registration message of `next`.
std::expected<void, std::string> reregister_launch_hotkey(app::AppHandle& app,
                                                          std::string_view current,
                                                          std::string_view next);

}  // namespace tavik::commands
