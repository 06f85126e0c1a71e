// The Control double-tap trigger as the application runs it: built from the
// settings at start-up and after each save or reset.
#pragma once

#include <memory>

#include "app_state/app_handle.h"
#include "app_state/shared_state.h"
#include "config/app_config.h"
#include "hookmod/ctrl_double_tap.h"

namespace tavik::hookmod {

// What a recognised double tap does: nothing while a hotkey recording is
// open, else "show-launcher-requested" with the trigger "CtrlDoubleTap".
Dispatch ctrl_double_tap_dispatch(app::AppHandle& app,
                                  std::shared_ptr<app::HotkeyCaptureSuspendFlag> suspend);

// Applies ctrl_double_tap_enabled and ctrl_double_tap_interval_ms; a failure
// to turn the trigger on is printed as "Ctrl double-tap hook disabled: {text}"
// and reported nowhere else.
void apply_ctrl_double_tap_config(app::AppHandle& app, const config::AppConfig& settings);

}  // namespace tavik::hookmod
