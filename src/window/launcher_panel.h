// The launcher panel's shared state kept by the window module: the last
// application other than this program that had the focus. The panel
// interface itself is the platform's (platform/launcher_panel.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/launcher_panel.h"

namespace tavik::window {

using platform::launcher_may_become_key;
using platform::LauncherPanel;
using platform::PanelResult;

// The last application other than this program that was seen in front or
// handed the focus (0 when none yet).
std::atomic<std::int32_t>& last_external_pid();

}  // namespace tavik::window
