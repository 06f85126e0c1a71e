/*
 * Grabs Control+Alt and a letter on the root window through its own X connection; closing that
 * connection releases the grab.
 */
#include "foreign_grab.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <initializer_list>

namespace tavik::app {

ForeignGrab::ForeignGrab(char letter) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  const KeyCode code = XKeysymToKeycode(display, XK_a + (letter - 'a'));
  // X matches modifiers exactly, so Caps Lock and Mod2 each need a grab.
  for (unsigned lock : {0u, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask)}) {
    XGrabKey(display, code, ControlMask | Mod1Mask | lock, DefaultRootWindow(display), False,
             GrabModeAsync, GrabModeAsync);
  }
  XSync(display, False);
  display_ = display;
}

ForeignGrab::~ForeignGrab() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace tavik::app
