// Screens through GDK (primary first) and the window list through the window
// manager's stacking order. X11 places the primary monitor anywhere in the
// root window and counts in device pixels; both are turned into points from
// the primary screen's top-left corner, with the scale and origin that the
// last screens() call on the main thread found (make_screens takes them first).
#pragma once

#include <memory>

#include "platform/screens.h"

namespace tavik::platform::x11 {

std::unique_ptr<Screens> make_screens();

}  // namespace tavik::platform::x11
