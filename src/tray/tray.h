// The tray icon with its three-item menu in the settings' language, and the
// last known start-at-login status.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "autostart/autostart_status.h"
#include "config/app_config.h"
#include "i18n/i18n.h"
#include "shell/shell.h"

namespace tavik::tray {

inline constexpr const char* kTrayId = "tavik-tray";
inline constexpr const char* kShowLauncher = "tray-show-launcher";
inline constexpr const char* kOpenSettings = "tray-open-settings";
inline constexpr const char* kQuit = "tray-quit";

std::vector<shell::TrayMenuEntry> tray_menu_model(i18n::Language language);

struct TrayImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// Decodes a PNG to 8-bit RGBA; on failure prints
// "failed to decode bundled tray template: {error}" and answers none.
std::optional<TrayImage> decode_tray_image(std::span<const std::uint8_t> png);
// The tray picture stored in the program (44 x 36).
std::span<const std::uint8_t> bundled_tray_png();

// Builds the tray icon. open_settings runs for the settings item (the program's
// "open_settings_window"); its failure is the caller's to drop.
std::expected<void, shell::ShellError> setup_tray(shell::Shell& shell,
                                                  const config::AppConfig& settings,
                                                  std::function<void()> open_settings);
// Rebuilds the menu for the settings' language.
std::expected<void, shell::ShellError> refresh_tray_menu(shell::Shell& shell,
                                                         const config::AppConfig& settings);
// Called on the main thread for every menu item chosen.
void handle_tray_menu_event(shell::Shell& shell, const std::string& id,
                            const std::function<void()>& open_settings);

// The last known start-at-login status.
using autostart::AutostartStatus;
using autostart::to_json;

class AutostartStatusState {
 public:
  explicit AutostartStatusState(AutostartStatus initial = {}) : status_(std::move(initial)) {}
  AutostartStatus get() const {
    std::lock_guard lock(mutex_);
    return status_;
  }
  void set(AutostartStatus status) {
    std::lock_guard lock(mutex_);
    status_ = std::move(status);
  }

 private:
  mutable std::mutex mutex_;
  AutostartStatus status_;
};

}  // namespace tavik::tray
