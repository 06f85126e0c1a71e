// Modifier changes on X11, from XInput 2 raw key and button events selected on
// the root window over a connection of the monitor's own, read on the main
// thread through the GLib main loop. Raw events reach us whichever window has
// the focus, this program's own included, and during other clients' grabs.
//
// Mapping of the keys to the modifier bits: Control_L/R -> Control,
// Shift_L/R -> Shift, Alt_L/R, Meta_L/R and ISO_Level3_Shift -> Option,
// Super_L/R and Hyper_L/R -> Command, Caps_Lock -> Caps Lock (its lock state,
// toggled by each press). No key gives Function. Every other key press, and
// mouse buttons 1-3 and 8 and above, count as presses; scroll steps (buttons
// 4-7), auto-repeat and a release without its press do not.
#pragma once

#include <memory>

#include "platform/modifier_monitor.h"

namespace tavik::platform::x11 {

std::unique_ptr<ModifierMonitors> make_modifier_monitors();

}  // namespace tavik::platform::x11
