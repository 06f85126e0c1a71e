// The backend's language rule and its few texts (the tray labels).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.h"

namespace tavik::i18n {

// Also the index of the tray's label tables.
enum class Language : std::uint8_t { English = 0, Japanese = 1, SimplifiedChinese = 2 };

// The setting decides; "system" follows the system's first preferred language.
Language resolve_language(config::LanguagePreference preference,
                          const std::optional<std::string>& locale);

// The user's first preferred language as a language tag ("ja-JP", "zh-CN"), from
// the locale environment as gettext reads it; none for the C locale.
std::optional<std::string> system_locale();
// The same, reading variables through getenv (for tests).
std::optional<std::string> system_locale_from(
    const std::function<std::optional<std::string>(const char*)>& getenv);

struct TrayLabels {
  std::string_view show_launcher;
  std::string_view open_settings;
  std::string_view quit;
};
const TrayLabels& tray_labels(Language language);

}  // namespace tavik::i18n
