// The launcher panel on X11 with GTK: an undecorated window kept above the
// others, on every desktop and out of the task bar and pager, whose states are
// asserted again on every map (window managers drop them when a window is
// withdrawn). While the pinned shelf does not take typing the window does not
// accept the focus, so a click on it leaves the keyboard where it was.
#pragma once

#include <memory>

#include "platform/launcher_panel.h"

namespace tavik::platform::x11 {

std::unique_ptr<LauncherPanel> make_launcher_panel(std::shared_ptr<MainThread> main_thread);

}  // namespace tavik::platform::x11
