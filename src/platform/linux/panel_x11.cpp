#include "platform/linux/panel_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <iostream>
#include <set>

namespace tavik::platform::x11 {

namespace {

constexpr long kNetWmStateAdd = 1;

GtkWidget* widget_of(PanelWindow& window) {
  return static_cast<GtkWidget*>(window.native_window());
}

bool is_grab_mode(int mode) {
  // Core NotifyGrab/NotifyUngrab share their values with XI2's; XI2 adds the
  // passive forms that a key grab produces.
  return mode == NotifyGrab || mode == NotifyUngrab || mode == XINotifyPassiveGrab ||
         mode == XINotifyPassiveUngrab;
}

class X11LauncherPanel : public LauncherPanel {
 public:
  explicit X11LauncherPanel(std::shared_ptr<MainThread> main_thread)
      : main_(std::move(main_thread)) {}

  void configure(PanelWindow& window) override {
    if (!main_->is_current()) {
      std::cerr << "Launcher window configuration skipped: not on the main thread\n";
      return;
    }
    GtkWidget* widget = widget_of(window);
    if (!widget) {
      std::cerr << "Launcher window configuration failed: the native window is missing\n";
      return;
    }
    if (!configured_.insert(widget).second) return;

    GtkWindow* gtk = GTK_WINDOW(widget);
    gtk_window_set_decorated(gtk, FALSE);
    gtk_window_set_skip_taskbar_hint(gtk, TRUE);
    gtk_window_set_skip_pager_hint(gtk, TRUE);
    gtk_window_stick(gtk);
    g_signal_connect(widget, "map-event", G_CALLBACK(&X11LauncherPanel::on_map), this);

    gtk_widget_realize(widget);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) {
      std::cerr << "Launcher window configuration failed: the window is not an X11 window\n";
      return;
    }
    Display* dpy = GDK_WINDOW_XDISPLAY(gdk);
    int event, error;
    if (!XQueryExtension(dpy, "XInputExtension", &xi_opcode_, &event, &error)) xi_opcode_ = -1;
    gdk_window_add_filter(gdk, &X11LauncherPanel::focus_filter, this);
  }

  PanelResult focus_webview(PanelWindow& window, bool order_front) override {
    auto posted = main_->post([&window, order_front] {
      if (order_front) {
        if (auto r = window.show(); !r) {
          std::cerr << "Launcher window focus failed: " << r.error() << '\n';
          return;
        }
      }
      if (auto r = window.set_focus(); !r) {
        std::cerr << "Launcher window focus failed: " << r.error() << '\n';
      }
    });
    if (!posted) return std::unexpected(posted.error());
    return {};
  }

  PanelResult apply_non_activating(PanelWindow& window, bool on) override {
    GtkWidget* widget = widget_of(window);
    if (!widget) return std::unexpected("the native window is missing");
    gtk_window_set_accept_focus(GTK_WINDOW(widget), !on);
    gtk_window_set_focus_on_map(GTK_WINDOW(widget), !on);
    return {};
  }

  PanelResult set_pinned_shape(PanelWindow& window,
                               const std::optional<ScreenRect>& shape) override {
    auto posted = main_->post([&window, shape] {
      // The webview always fills the window; only a shape changes the frame.
      if (!shape) return;
      auto position = window.outer_position();
      auto size = window.outer_size();
      if (!position || !size) {
        std::cerr << "Launcher pinned shape failed: "
                  << (!position ? position.error() : size.error()) << '\n';
        return;
      }
      const bool fits = shape->x >= 0 && shape->y >= 0 && shape->width > 0 && shape->height > 0 &&
                        double(shape->x) + shape->width <= double(size->width) &&
                        double(shape->y) + shape->height <= double(size->height);
      if (!fits) {
        std::cerr << "Launcher pinned shape failed: shape does not fit the window\n";
        return;
      }
      (void)window.set_size({shape->width, shape->height});
      (void)window.set_position({position->x + shape->x, position->y + shape->y});
    });
    if (!posted) return std::unexpected("pinned shape failed: " + posted.error());
    return {};
  }

  void drop_key_focus(PanelWindow&) override {
    // Activating the target through the window manager moves the keyboard
    // focus away from the panel by itself.
  }

  void release_key_if_held(PanelWindow& window) override {
    if (!main_->is_current()) {
      std::cerr << "Pinned focus check failed: launcher window access requires the main thread\n";
      return;
    }
    GtkWidget* widget = widget_of(window);
    if (!widget) {
      std::cerr << "Pinned focus check failed: the native window is missing\n";
      return;
    }
    if (!gtk_window_is_active(GTK_WINDOW(widget)) || launcher_may_become_key().load()) {
      return;
    }
    std::cerr << "Pinned focus check: falling back to re-ordering the panel\n";
    // Mapped again without accepting the focus, the panel leaves the
    // keyboard to the window manager's next choice.
    (void)window.hide();
    (void)window.show();
  }

  bool focus_report_is_stale(PanelWindow& window, bool gained) override {
    // A keyboard grab reports a loss although the focus stays.
    if (!gained && last_focus_grab_) return true;
    // Ask the server where the focus is now.
    GtkWidget* widget = widget_of(window);
    GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
    // The focus window may vanish while the tree is walked.
    GdkDisplay* display = gdk_window_get_display(gdk);
    gdk_x11_display_error_trap_push(display);
    const bool focused = has_input_focus(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk));
    gdk_x11_display_error_trap_pop_ignored(display);
    return focused != gained;
  }

 private:
  // Whether the keyboard focus is on the window or inside it.
  static bool has_input_focus(Display* dpy, ::Window window) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    const ::Window root = DefaultRootWindow(dpy);
    // The focus may sit on a child window, so the walk climbs from it through its parents. Zero
    // and PointerRoot are not real windows, and the depth limit bounds the number of round trips.
    for (int depth = 0; focus != 0 && focus != PointerRoot && depth < 16; ++depth) {
      if (focus == window) return true;
      if (focus == root) return false;
      ::Window parent_root, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(dpy, focus, &parent_root, &parent, &children, &count)) return false;
      if (children) XFree(children);
      focus = parent;
    }
    return false;
  }

  // Asserts the panel's window-manager states again after each map.
  static gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer) {
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return FALSE;
    Display* dpy = GDK_WINDOW_XDISPLAY(gdk);
    const ::Window xid = GDK_WINDOW_XID(gdk);
    // Once a window is mapped, its state belongs to the window manager, so changes are requested
    // by a message to the root window. One message carries at most two states, hence the two calls
    // below.
    auto send_state = [&](const char* first, const char* second) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = xid;
      ev.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = kNetWmStateAdd;
      ev.xclient.data.l[1] = static_cast<long>(XInternAtom(dpy, first, False));
      ev.xclient.data.l[2] = second ? static_cast<long>(XInternAtom(dpy, second, False)) : 0;
      ev.xclient.data.l[3] = 2;  // as a pager would ask
      XSendEvent(dpy, DefaultRootWindow(dpy), False,
                 SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    };
    send_state("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY");
    send_state("_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER");
    // On every desktop.
    XEvent desk{};
    desk.xclient.type = ClientMessage;
    desk.xclient.window = xid;
    desk.xclient.message_type = XInternAtom(dpy, "_NET_WM_DESKTOP", False);
    desk.xclient.format = 32;
    desk.xclient.data.l[0] = 0xFFFFFFFFL;
    desk.xclient.data.l[1] = 2;
    XSendEvent(dpy, DefaultRootWindow(dpy), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &desk);
    // Sends the requests now; otherwise they could sit in Xlib's output buffer until later
    // traffic.
    XFlush(dpy);
    return FALSE;
  }

  // Notes the mode of each focus change of the window just before GTK reports
  // it, so the focus handler can tell a keyboard grab from a real change.
  static GdkFilterReturn focus_filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11LauncherPanel*>(data);
    auto* event = static_cast<XEvent*>(native);
    // Focus changes can arrive as core events or as XInput 2 events, so both forms are read.
    if (event->type == FocusIn || event->type == FocusOut) {
      self->last_focus_grab_ = is_grab_mode(event->xfocus.mode);
    } else if (event->type == GenericEvent && event->xcookie.extension == self->xi_opcode_ &&
               event->xcookie.data &&
               (event->xcookie.evtype == XI_FocusIn || event->xcookie.evtype == XI_FocusOut)) {
      // XInput 2 uses the same structure for focus in and focus out, so one cast serves both. The
      // data belongs to GDK and is not freed here.
      const auto* focus = static_cast<const XIFocusInEvent*>(event->xcookie.data);
      self->last_focus_grab_ = is_grab_mode(focus->mode);
    }
    // The filter merely observes; GTK must still receive the event to report the focus change.
    return GDK_FILTER_CONTINUE;
  }

  std::shared_ptr<MainThread> main_;
  // The pointers serve as keys and are not dereferenced.
  std::set<GtkWidget*> configured_;
  int xi_opcode_ = -1;
  bool last_focus_grab_ = false;
};

}  // namespace

std::unique_ptr<LauncherPanel> make_launcher_panel(std::shared_ptr<MainThread> main_thread) {
  return std::make_unique<X11LauncherPanel>(std::move(main_thread));
}

}  // namespace tavik::platform::x11
