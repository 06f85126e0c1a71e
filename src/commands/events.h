#pragma once

#include <string_view>

#include "app_state/app_handle.h"
#include "commands/args.h"

namespace tavik::commands {

// The events the backend broadcasts to every window.
namespace event {
inline constexpr std::string_view kShowLauncherRequested = "show-launcher-requested";
inline constexpr std::string_view kShelfDigitPressed = "shelf-digit-pressed";
inline constexpr std::string_view kHistoryUpdated = "history_updated";
inline constexpr std::string_view kSnippetsUpdated = "snippets_updated";
inline constexpr std::string_view kSettingsUpdated = "settings_updated";
inline constexpr std::string_view kLauncherPinnedChanged = "launcher-pinned-changed";
inline constexpr std::string_view kAnnotateSourceChanged = "annotate_source_changed";
inline constexpr std::string_view kRecoveryNotice = "recovery_notice";
}  // namespace event

// Tells every window that the list of `mode` changed ("history_updated" or
// "snippets_updated", null payload).
inline void emit_items_updated(app::AppHandle& app, LauncherMode mode) {
  app.emit(mode == LauncherMode::History ? event::kHistoryUpdated : event::kSnippetsUpdated,
           nullptr);
}

}  // namespace tavik::commands
