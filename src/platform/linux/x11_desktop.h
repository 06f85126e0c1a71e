// Running applications, activation, synthetic keystrokes and the modifier
// state on an X11 desktop with an EWMH window manager.
//
// - The application in front is the owner of _NET_ACTIVE_WINDOW; its
//   identifier is its Flatpak id, else its desktop-file id, else its WM_CLASS
//   class (see README). This program's own windows give no identifier.
// - Activation asks the window manager through _NET_ACTIVE_WINDOW (as a pager
//   does) and counts as done once the window manager has made the window active.
// - Keystrokes go through XTest; X11 has no permission for them, so a server
//   with XTest is trusted. In posted key events the Command bit stands for the
//   platform's shortcut modifier, Control (Command+V is Ctrl+V here); Control,
//   Shift and Option (Alt) are themselves. The modifier state reports Super as
//   Command.
#pragma once

#include <memory>

#include "platform/input.h"
#include "platform/workspace.h"

namespace tavik::platform::x11 {

std::unique_ptr<Workspace> make_workspace();
std::unique_ptr<Input> make_input();

// Whether the calling thread is the process's main thread (the toolkit's).
bool on_main_thread();

}  // namespace tavik::platform::x11
