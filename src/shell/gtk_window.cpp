// One of the program's windows: a GTK window holding one web view, with its
// events, its loading rules and the requests it makes of the window manager.
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <iostream>

#include "gtk_shell_impl.h"
#include "platform/linux/x11_window_requests.h"

namespace tavik::shell {

GtkWindowImpl::GtkWindowImpl(GtkShell::Impl* shell, const manifest::WindowConfig& config)
    : shell_(shell), label_(config.label) {
  start_uri_ = std::string(kOwnPrefix) + std::string(config.url);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, std::string(config.title).c_str());
  gtk_window_set_default_size(w, static_cast<int>(config.width), static_cast<int>(config.height));
  gtk_window_set_resizable(w, config.resizable);
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_skip_taskbar_hint(w, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, config.skip_taskbar);
  gtk_window_set_role(w, label_.c_str());
  // Transparent: the pages draw their own rounded panels.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
    gtk_widget_set_visual(window_, rgba);
  gtk_widget_set_app_paintable(window_, TRUE);

  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "tavik",
                                                                         nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::tavik",
                   G_CALLBACK(on_script_message), this);

  // Every view after the first shares the first one's web process.
  WebKitWebView* related = shell_->windows.empty() ? nullptr : shell_->windows.front()->view();
  if (related) {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                         "user-content-manager", content_, "settings",
                                         shell_->settings, nullptr));
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_->context,
                                         "user-content-manager", content_, "settings",
                                         shell_->settings, nullptr));
  }
  follow_ground(!shell_->compositor_path);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_mapped), this);
  g_signal_connect(window_, "unmap-event", G_CALLBACK(on_mapped), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_mapped), this);
  g_signal_connect(window_, "event", G_CALLBACK(on_catcher_event), this);
  g_signal_connect_swapped(window_, "realize",
                           G_CALLBACK(+[](GtkWindowImpl* self) { self->apply_shape(); }), this);

  webkit_web_view_load_uri(view_, start_uri_.c_str());
}

GtkWindowImpl::~GtkWindowImpl() {
  if (swallow_timer_ != 0) g_source_remove(swallow_timer_);
  if (warm_timer_ != 0) g_source_remove(warm_timer_);
  if (catcher_) {
    gdk_window_set_user_data(catcher_, nullptr);
    gdk_window_destroy(catcher_);
  }
  if (window_) {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
  }
  if (content_) g_object_unref(content_);
}

ShellResult GtkWindowImpl::show() {
  if (!shell_->on_main()) return std::unexpected(not_main());
  if (swallow_timer_ != 0) end_swallow();
  gtk_widget_show(window_);
  return {};
}

// A window that hides on a click (a row that pastes) leaves the second click
// of a double click to whatever lies beneath: the desktop takes the focus away
// from the window the paste goes to. For the rest of the double-click time
// the pointer stays grabbed, so that click lands nowhere.
void GtkWindowImpl::swallow_rest_of_double_click() {
  if (last_press_at_ == 0 || swallow_timer_ != 0) return;
  gint double_click_ms = 400;
  g_object_get(gtk_widget_get_settings(window_), "gtk-double-click-time", &double_click_ms,
               nullptr);
  const gint64 left_ms = double_click_ms - (g_get_monotonic_time() - last_press_at_) / 1000;
  if (left_ms <= 0) return;
  if (!platform::x11::grab_pointer_buttons(gtk_widget_get_display(window_))) return;
  swallow_timer_ = g_timeout_add(
      static_cast<guint>(left_ms),
      +[](gpointer self) -> gboolean {
        auto* w = static_cast<GtkWindowImpl*>(self);
        w->swallow_timer_ = 0;
        w->end_swallow();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkWindowImpl::end_swallow() {
  if (swallow_timer_ != 0) {
    g_source_remove(swallow_timer_);
    swallow_timer_ = 0;
  }
  platform::x11::ungrab_pointer(gtk_widget_get_display(window_));
}

ShellResult GtkWindowImpl::hide() {
  if (!shell_->on_main()) return std::unexpected(not_main());
  gtk_widget_hide(window_);
  swallow_rest_of_double_click();
  last_press_at_ = 0;
  // Callers may block the main loop right after hiding (a paste waits before
  // its keystroke): send the unmap to the server now, not when the loop idles.
  gdk_display_flush(gtk_widget_get_display(window_));
  return {};
}

ShellResult GtkWindowImpl::set_focus() {
  if (!shell_->on_main()) return std::unexpected(not_main());
  if (!gtk_widget_get_visible(window_)) return std::unexpected(ShellError("the window is hidden"));
  GdkWindow* gdk = gtk_widget_get_window(window_);
  const guint32 time = platform::x11::server_time(gdk);
  gtk_window_present_with_time(GTK_WINDOW(window_), time);
  platform::x11::request_activation(gdk, time);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

ShellResult GtkWindowImpl::set_size(LogicalSize size) {
  if (!shell_->on_main()) return std::unexpected(not_main());
  if (size.width == 0 || size.height == 0 || size.width > 32767 || size.height > 32767)
    return std::unexpected(ShellError("size " + std::to_string(size.width) + "x" +
                                      std::to_string(size.height) + " is out of range"));
  GtkWindow* w = GTK_WINDOW(window_);
  int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
  gtk_window_set_default_size(w, width, height);
  gtk_window_resize(w, width, height);
  if (!gtk_window_get_resizable(w)) {
    // A fixed-size window keeps its size through its size request.
    gtk_widget_set_size_request(window_, width, height);
  }
  return {};
}

ShellResult GtkWindowImpl::set_position(LogicalPosition p) {
  if (!shell_->on_main()) return std::unexpected(not_main());
  gtk_window_move(GTK_WINDOW(window_), p.x, p.y);
  // A hidden window keeps the move for its next map, but GTK drops it there
  // when it equals the position GTK itself last asked for, although the
  // window may have been moved since (a move while mapped, such as the
  // pinned shelf's, is not remembered as an ask). Moved on the server now,
  // the window maps where it was told to.
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk && !gtk_widget_get_mapped(window_)) gdk_window_move(gdk, p.x, p.y);
  return {};
}

ShellResult GtkWindowImpl::set_always_on_top(bool on) {
  if (!shell_->on_main()) return std::unexpected(not_main());
  gtk_window_set_keep_above(GTK_WINDOW(window_), on);
  return {};
}

std::expected<bool, ShellError> GtkWindowImpl::is_visible() const {
  if (!shell_->on_main()) return std::unexpected(not_main());
  return gtk_widget_get_visible(window_) != FALSE;
}

std::expected<LogicalSize, ShellError> GtkWindowImpl::outer_size() const {
  if (!shell_->on_main()) return std::unexpected(not_main());
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return LogicalSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

std::expected<LogicalPosition, ShellError> GtkWindowImpl::outer_position() const {
  if (!shell_->on_main()) return std::unexpected(not_main());
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk && gtk_widget_get_visible(window_)) {
    GdkRectangle r;
    gdk_window_get_frame_extents(gdk, &r);
    return LogicalPosition{r.x, r.y};
  }
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  return LogicalPosition{x, y};
}

std::expected<double, ShellError> GtkWindowImpl::scale_factor() const {
  if (!shell_->on_main()) return std::unexpected(not_main());
  return static_cast<double>(gtk_widget_get_scale_factor(window_));
}

ShellResult GtkWindowImpl::start_dragging() {
  if (!shell_->on_main()) return std::unexpected(not_main());
  if (!gtk_widget_get_visible(window_)) return std::unexpected(ShellError("the window is hidden"));
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkModifierType mask{};
  int x = 0, y = 0;
  gdk_window_get_device_position(gdk_screen_get_root_window(gtk_widget_get_screen(window_)),
                                 pointer, &x, &y, &mask);
  if (!(mask & GDK_BUTTON1_MASK))
    return std::unexpected(ShellError("the main mouse button is not held"));
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, last_press_time_);
  return {};
}

void GtkWindowImpl::fire(WindowEvent event) {
  for (auto& h : handlers_) {
    try {
      h(event);
    } catch (const std::exception& e) {
      std::cerr << "Window event handler failed: " << e.what() << "\n";
    }
  }
}

gboolean GtkWindowImpl::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->fire(WindowEvent::FocusGained);
  return FALSE;
}

gboolean GtkWindowImpl::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->fire(WindowEvent::FocusLost);
  return FALSE;
}

gboolean GtkWindowImpl::on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  // The windows live for the whole run; closing one only hides it.
  gtk_widget_hide(widget);
  return TRUE;
}

gboolean GtkWindowImpl::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  if (event->button == 1) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    w->last_press_time_ = event->time;
    w->last_press_at_ = g_get_monotonic_time();
  }
  return FALSE;
}

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A page is loaded by the shell alone (at start and after its content
  // process ended); reloads, history steps, links and forms would throw away
  // what the page holds (a drawing, a settings draft).
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_uri(uri) &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER)
    return FALSE;
  // Other origins, dropped files, new windows and the user's navigations stay out.
  std::cerr << "Navigation of " << static_cast<GtkWindowImpl*>(self)->label_ << " to "
            << (uri ? uri : "(none)") << " blocked\n";
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkWindowImpl::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                        WebKitHitTestResult*, gpointer) {
  // The pages keep the web view's menu for their fields only; whatever it
  // offers, nothing in it may navigate, reload or open or download anything.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool kept = false;
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        webkit_context_menu_remove(menu, item);
        break;
      default:
        kept = kept || !webkit_context_menu_item_is_separator(item);
    }
  }
  g_list_free(items);
  // Nothing left worth showing: no menu at all.
  return kept ? FALSE : TRUE;
}

void GtkWindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  // A new document has registered nothing yet.
  if (event == WEBKIT_LOAD_COMMITTED) w->listeners_.clear();
  if (event == WEBKIT_LOAD_FINISHED) w->warm_soon();
}

// A page that has never been shown has no size and has drawn nothing: its
// first show would lay it out, load its fonts and draw every glyph while the
// user waits. A moment after it has loaded, while the program is idle, the
// hidden window takes its size and the page is drawn once off screen.
void GtkWindowImpl::warm_soon() {
  if (warm_timer_ != 0) g_source_remove(warm_timer_);
  warm_timer_ = g_timeout_add_full(
      G_PRIORITY_LOW, 1000,
      +[](gpointer self) -> gboolean {
        auto* w = static_cast<GtkWindowImpl*>(self);
        w->warm_timer_ = 0;
        w->warm();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkWindowImpl::warm() {
  if (gtk_widget_get_visible(window_)) return;
  int width = 0, height = 0;
  gtk_window_get_default_size(GTK_WINDOW(window_), &width, &height);
  gtk_widget_realize(window_);
  GtkAllocation a{0, 0, width, height};
  gtk_widget_size_allocate(window_, &a);
  g_object_ref(view_);
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer) {
        if (cairo_surface_t* s =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
          cairo_surface_destroy(s);
        g_object_unref(view);
      },
      nullptr);
}

void GtkWindowImpl::on_web_process_terminated(WebKitWebView* view,
                                              WebKitWebProcessTerminationReason reason,
                                              gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  std::cerr << "Web content of " << w->label_ << " ended (reason " << static_cast<int>(reason)
            << "); reloading\n";
  for (auto& h : w->content_ended_handlers_) {
    try {
      h();
    } catch (const std::exception& e) {
      std::cerr << "Window content handler failed: " << e.what() << "\n";
    }
  }
  webkit_web_view_load_uri(view, w->start_uri_.c_str());
}

void GtkWindowImpl::follow_ground(bool opaque) {
  if (opaque != shaped_) {
    shaped_ = opaque;
    apply_shape();
  }
  const GdkRGBA ground{0, 0, 0, opaque ? 1.0 : 0.0};
  webkit_web_view_set_background_color(view_, &ground);
  constexpr std::string_view kMark = "document.documentElement.dataset.opaqueWindow = 'true';";
  constexpr std::string_view kUnmark = "delete document.documentElement.dataset.opaqueWindow;";
  webkit_user_content_manager_remove_all_scripts(content_);
  if (opaque) {
    WebKitUserScript* script =
        webkit_user_script_new(std::string(kMark).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  }
  // The page already shown follows at once.
  const std::string_view now = opaque ? kMark : kUnmark;
  webkit_web_view_evaluate_javascript(view_, now.data(), static_cast<gssize>(now.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void GtkWindowImpl::take_drawn_boxes(std::vector<DrawnBox> boxes) {
  drawn_ = std::move(boxes);
  boxes_reported_ = true;
  apply_shape();
}

void GtkWindowImpl::apply_shape() {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return;  // shaped once realized
  GdkDisplay* display = gdk_window_get_display(gdk);
  Display* x_display = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  if (!shaped_) {
    XShapeCombineMask(x_display, GDK_WINDOW_XID(gdk), ShapeBounding, 0, 0, None, ShapeSet);
    if (catcher_) gdk_window_hide(catcher_);
  } else if (boxes_reported_) {  // until then the window shows its page whole
    // Set on the server directly: GDK's own shape call does not always reach
    // it for a window the window manager has just taken in.
    const int scale = gdk_window_get_scale_factor(gdk);
    const int width = gdk_window_get_width(gdk) * scale;
    const int height = gdk_window_get_height(gdk) * scale;
    std::vector<XRectangle> rects;
    for (const ShapeRect& r : shape_rects(drawn_, width, height, scale))
      rects.push_back({static_cast<short>(r.x), static_cast<short>(r.y),
                       static_cast<unsigned short>(r.width),
                       static_cast<unsigned short>(r.height)});
    XShapeCombineRectangles(x_display, GDK_WINDOW_XID(gdk), ShapeBounding, 0, 0, rects.data(),
                            static_cast<int>(rects.size()), ShapeSet, Unsorted);
    place_catcher();
  }
  // Sent now: a page that repaints nothing (no caret blinks in it) would
  // leave the requests in the connection's buffer.
  gdk_display_flush(display);
  gdk_x11_display_error_trap_pop_ignored(display);
}

namespace {

// The window's ancestor that is a child of the root: the window manager's
// frame around it, or the window itself.
::Window frame_of(Display* display, ::Window window) {
  for (int depth = 0; depth < 16; ++depth) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
  return 0;
}

}  // namespace

void GtkWindowImpl::place_catcher() {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk || !shaped_ || !gtk_widget_get_mapped(window_)) {
    if (catcher_) gdk_window_hide(catcher_);
    return;
  }
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  const int width = gdk_window_get_width(gdk), height = gdk_window_get_height(gdk);
  if (!catcher_) {
    GdkWindowAttr attributes{};
    attributes.wclass = GDK_INPUT_ONLY;
    attributes.window_type = GDK_WINDOW_TEMP;
    attributes.x = x, attributes.y = y, attributes.width = width, attributes.height = height;
    attributes.override_redirect = TRUE;
    attributes.event_mask =
        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK;
    catcher_ = gdk_window_new(gdk_screen_get_root_window(gtk_widget_get_screen(window_)),
                              &attributes, GDK_WA_X | GDK_WA_Y | GDK_WA_NOREDIR);
    // Its events reach the window widget, which hands them to the page.
    gdk_window_set_user_data(catcher_, window_);
  }
  gdk_window_move_resize(catcher_, x, y, width, height);
  gdk_window_show_unraised(catcher_);
  // Just below the window's frame, so the window takes its own presses and
  // the catcher those beside the page's boxes.
  GdkDisplay* display = gdk_window_get_display(gdk);
  Display* x_display = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  if (::Window frame = frame_of(x_display, GDK_WINDOW_XID(gdk))) {
    XWindowChanges changes{};
    changes.sibling = frame;
    changes.stack_mode = Below;
    XConfigureWindow(x_display, GDK_WINDOW_XID(catcher_), CWSibling | CWStackMode, &changes);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
}

gboolean GtkWindowImpl::on_mapped(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  if (event->type == GDK_UNMAP) {
    if (w->catcher_) gdk_window_hide(w->catcher_);
  } else if (w->shaped_) {
    // A new size changes the region the page's boxes are clipped to. On a
    // map the shape is given again: a window manager that was taking the
    // window in when the page reported may have missed it, and its frame
    // would keep the window's whole rectangle.
    w->apply_shape();
  }
  return FALSE;
}

gboolean GtkWindowImpl::on_catcher_event(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  if (!w->catcher_ || event->any.window != w->catcher_) return FALSE;
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(w->view_));
  if (!target) return TRUE;
  // The catcher lies where the window does, and the page fills the window.
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(w->view_), &a);
  GdkEvent* copy = gdk_event_copy(event);
  g_object_unref(copy->any.window);
  copy->any.window = GDK_WINDOW(g_object_ref(target));
  switch (copy->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      copy->button.x -= a.x, copy->button.y -= a.y;
      break;
    case GDK_SCROLL:
      copy->scroll.x -= a.x, copy->scroll.y -= a.y;
      break;
    default:
      break;
  }
  gtk_main_do_event(copy);
  gdk_event_free(copy);
  return TRUE;
}

void GtkWindowImpl::deliver(const std::string& event, const Json& payload) {
  for (const auto& listener : listeners_.for_event(event)) {
    std::string script = event_script(listener, payload);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace tavik::shell
