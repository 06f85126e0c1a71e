// What the shell's GTK windows ask of the X server directly: a pointer grab
// that lets clicks land nowhere, and activation as a pager asks for it. On a
// display that is not X11 each of them does nothing. Main thread, except the
// bare activation request, which the desktop layer sends from its own
// connection too.
#pragma once

#include <X11/Xlib.h>
#include <gdk/gdk.h>

#include <cstdint>

namespace tavik::platform::x11 {

// Grabs the pointer's buttons over the whole screen. False when the display
// is not X11 or the server refused the grab.
bool grab_pointer_buttons(GdkDisplay* display);
// Lets go of the pointer grab.
void ungrab_pointer(GdkDisplay* display);

// The server's current time as seen through the window, or GDK_CURRENT_TIME
// when there is no X11 window.
std::uint32_t server_time(GdkWindow* window);
// Asks the window manager to activate the window as a pager would (source 2):
// window managers that refuse an application's own activation request on
// first map honour this one.
void request_activation(GdkWindow* window, std::uint32_t time);

// The _NET_ACTIVE_WINDOW request itself, on any connection: activate `window`
// as a pager would (source 2), at `time`, naming the window now active
// (`current`, None when unknown). The caller flushes.
void send_activation_request(Display* dpy, Window window, Time time, Window current = None);

}  // namespace tavik::platform::x11
