#pragma once

// The entries of the shared state that belong to the application itself.

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "paste/paste_types.h"

namespace tavik::app {

// The application the annotate window's copy-and-paste goes back to.
struct AnnotateTargetState {
  std::mutex mutex;
  std::optional<paste::ForegroundTarget> target;
};

// Set while the settings view records a new launch hotkey.
struct HotkeyCaptureSuspendFlag {
  std::atomic<bool> suspended{false};
};

// The tray icon: the shell holds it; the entry names it.
struct TrayIcon {
  std::string id;
};

}  // namespace tavik::app
