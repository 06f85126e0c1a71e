/*
 * Brings up a launcher on the X display GTK has open and lets tests watch it from outside. The
 * constructor starts the shell first, builds the X11 parts on it, installs the launcher and then
 * adds the event recorder and the hotkey. Tests run the main loop through pump_until and poll the
 * window queries inside it; those ask the X server on each call, so nothing is cached between
 * polls.
 */
#include "launcher_rig.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>

#include "platform/linux/panel_x11.h"
#include "platform/linux/screen_queries.h"
#include "platform/linux/x11_desktop.h"
#include "window/shell_panel_window.h"

namespace tavik_test {
const tavik::manifest::AssetTable& fixture_assets();
}

namespace tavik::launcher_test {

namespace {

Display* xdisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

}  // namespace

LauncherRig::LauncherRig() {
  ::setenv("XDG_DATA_HOME", data_home_.path().c_str(), 1);

  shell_ = std::make_unique<shell::ProbedGtkShell>(
      shell::GtkShellOptions{&tavik_test::fixture_assets(), false});
  auto started = shell_->start(0, nullptr);
  // An error and a result holding false both end the process: a constructor cannot return a
  // failure, and the steps below need a started shell.
  if (!started || !*started) {
    std::cerr << "the shell did not start\n";
    std::abort();
  }
  workspace_ = platform::x11::make_workspace();
  screens_ = platform::x11::make_screen_queries();
  panel_ = platform::x11::make_launcher_panel(std::make_shared<window::ShellMainThread>(*shell_));
  launcher_ = std::make_unique<window::Launcher>(*shell_, *workspace_, *screens_, *panel_,
                                                 controller_, shelf_);
  launcher_->install();
  for (const char* name : {"shelf-digit-pressed", "launcher-pinned-changed"}) {
    shell_->listen(name, [this, name](const shell::Json& payload) {
      std::lock_guard lock(events_mutex_);
      events_.emplace_back(name, payload);
    });
  }
  // Failure here only prints a message; hotkey_ then stays empty and the rest of the rig still
  // works.
  if (auto r = hotkey::setup_launch_hotkey_plugin(*shell_); !r) {
    std::cerr << "Launch hotkey disabled: " << r.error().message() << '\n';
  } else if (auto h = hotkey::register_launch_hotkey_text(*shell_, "Cmd+Shift+Space"); !h) {
    std::cerr << "Launch hotkey disabled: " << h.error() << '\n';
  } else {
    hotkey_.emplace(std::move(*h));
  }
}

// The hotkey and the launcher were set up on the shell, so they go before it. Resetting the shell
// here, not in member destruction, ends it while events_ and its mutex, used by the listeners,
// still exist.
LauncherRig::~LauncherRig() {
  hotkey_.reset();
  launcher_.reset();
  shell_.reset();
}

bool LauncherRig::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return shell_->pump_until(done, limit);
}

// Gives 0 while the widget has no GDK window yet.
unsigned long LauncherRig::launcher_xid() {
  auto* widget = static_cast<GtkWidget*>(shell_->window("main")->native_window());
  GdkWindow* gdk = gtk_widget_get_window(widget);
  return gdk ? GDK_WINDOW_XID(gdk) : 0;
}

// IsViewable also needs the ancestors mapped, so a hidden window manager frame counts as hidden.
bool LauncherRig::launcher_mapped() {
  XWindowAttributes attributes;
  return launcher_xid() != 0 && XGetWindowAttributes(xdisplay(), launcher_xid(), &attributes) &&
         attributes.map_state == IsViewable;
}

unsigned long LauncherRig::active_window() {
  Display* dpy = xdisplay();
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  unsigned long active = 0;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False),
                         0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      data && count == 1) {
    // Xlib hands out 32-bit format items as longs, whatever the size of a long.
    active = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return active;
}

bool LauncherRig::launcher_focused() {
  auto* widget = static_cast<GtkWidget*>(shell_->window("main")->native_window());
  return launcher_mapped() && active_window() == launcher_xid() &&
         gtk_window_is_active(GTK_WINDOW(widget));
}

WindowBox LauncherRig::launcher_box() {
  Display* dpy = xdisplay();
  ::Window root, child;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border, depth;
  XGetGeometry(dpy, launcher_xid(), &root, &x, &y, &w, &h, &border, &depth);
  // XGetGeometry gives a position relative to the parent, which may be a frame, so x and y are
  // overwritten with root coordinates.
  XTranslateCoordinates(dpy, launcher_xid(), root, 0, 0, &x, &y, &child);
  return {x, y, static_cast<int>(w), static_cast<int>(h)};
}

std::vector<shell::Json> LauncherRig::events(const std::string& name) {
  std::lock_guard lock(events_mutex_);
  std::vector<shell::Json> out;
  for (const auto& [event, payload] : events_) {
    if (event == name) out.push_back(payload);
  }
  return out;
}

}  // namespace tavik::launcher_test
