// Finding the program's windows on the X server, for the benchmarks that time
// the real program: a window property as a number, and the window of a process
// with a given role anywhere in the tree.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <optional>

namespace desktop_test {

inline std::optional<unsigned long> cardinal(Display* dpy, ::Window w, const char* name,
                                             Atom type) {
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::optional<unsigned long> out;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data && count == 1) {
    out = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return out;
}

inline bool has_role(Display* dpy, ::Window w, const char* role) {
  XTextProperty text;
  if (!XGetTextProperty(dpy, w, &text, XInternAtom(dpy, "WM_WINDOW_ROLE", False))) return false;
  const bool match = text.value && std::strcmp(reinterpret_cast<char*>(text.value), role) == 0;
  if (text.value) XFree(text.value);
  return match;
}

// Whether w is mapped and can be seen.
inline bool viewable(Display* dpy, ::Window w) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(dpy, w, &attributes) && attributes.map_state == IsViewable;
}

// Whether the window manager names w the active window.
inline bool is_active(Display* dpy, ::Window w) {
  return cardinal(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW) == w;
}

// The window of process pid with the role, anywhere below w (0 when none).
inline ::Window find_window(Display* dpy, ::Window w, long pid, const char* role) {
  if (cardinal(dpy, w, "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(pid) &&
      has_role(dpy, w, role)) {
    return w;
  }
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  if (XQueryTree(dpy, w, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) found = find_window(dpy, children[i], pid, role);
    if (children) XFree(children);
  }
  return found;
}

}  // namespace desktop_test
