#include "platform/linux/x11_window_requests.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tavik::platform::x11 {

bool grab_pointer_buttons(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  if (XGrabPointer(dpy, DefaultRootWindow(dpy), False, ButtonPressMask | ButtonReleaseMask,
                   GrabModeAsync, GrabModeAsync, None, None, CurrentTime) != GrabSuccess)
    return false;
  XFlush(dpy);
  return true;
}

void ungrab_pointer(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return;
  XUngrabPointer(GDK_DISPLAY_XDISPLAY(display), CurrentTime);
  XFlush(GDK_DISPLAY_XDISPLAY(display));
}

std::uint32_t server_time(GdkWindow* window) {
  return window && GDK_IS_X11_WINDOW(window) ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
}

void send_activation_request(Display* dpy, Window window, Time time, Window current) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;  // the request comes from a pager, i.e. the user
  ev.xclient.data.l[1] = static_cast<long>(time);
  ev.xclient.data.l[2] = static_cast<long>(current);
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &ev);
}

void request_activation(GdkWindow* window, std::uint32_t time) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(window));
  send_activation_request(dpy, GDK_WINDOW_XID(window), time);
  XFlush(dpy);
}

}  // namespace tavik::platform::x11
