#include "shell/gtk_shell.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libsoup/soup.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <malloc.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "platform/linux/x11_window_requests.h"
#include "shell/bridge.h"
#include "shell/content.h"
#include "shell/global_shortcuts.h"
#include "shell/single_instance.h"

namespace tavik::shell {

namespace {

constexpr std::string_view kOrigin = "tavik://localhost";
constexpr std::string_view kOwnPrefix = "tavik://localhost/";
constexpr std::string_view kAssetPrefix = "asset://localhost/";
// Messages from this size on carry an image's bytes.
constexpr std::size_t kLargeMessage = 1 << 20;

bool is_own_uri(const char* uri) { return uri && std::string_view(uri).starts_with(kOwnPrefix); }

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The part of a URI after prefix, up to any query or fragment.
std::string_view uri_path(std::string_view uri, std::string_view prefix) {
  std::string_view rest = uri.substr(prefix.size() - 1);  // keep the leading '/'
  auto end = rest.find_first_of("?#");
  return end == std::string_view::npos ? rest : rest.substr(0, end);
}

void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finish_bytes(WebKitURISchemeRequest* request, GBytes* bytes, std::string_view mime,
                  const std::vector<std::pair<const char*, std::string>>& headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers of its own the response takes its type from them.
  soup_message_headers_set_content_type(h, std::string(mime).c_str(), nullptr);
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name, value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

ShellError not_main() { return ShellError("not on the main thread"); }

}  // namespace

class GtkWindowImpl;

struct GtkShell::Impl {
  GtkShellOptions options;
  const manifest::AssetTable* assets = nullptr;
  std::thread::id main_thread = std::this_thread::get_id();
  bool started = false;

  CommandHandler command_handler;
  SecondInstanceHandler second_instance_handler;
  SingleInstance own_instance;         // when the caller claimed none
  SingleInstance* instance = nullptr;  // the claimed one, or none
  std::filesystem::path runtime_dir;   // private folder for the tray icon

  WebKitWebContext* context = nullptr;
  WebKitSettings* settings = nullptr;
  std::vector<std::unique_ptr<GtkWindowImpl>> windows;

  GMainLoop* loop = nullptr;
  std::mutex mutex;  // guards the fields below
  std::deque<std::function<void()>> queue;
  // Posted after the loop had ended: never run, and kept until the shell goes.
  std::vector<std::function<void()>> unrun;
  bool drain_scheduled = false;
  bool ending = false;
  std::optional<int> exit_code;
  struct Listener {
    ListenerId id;
    std::string event;
    EventListener fn;
  };
  std::vector<Listener> listeners;
  ListenerId next_listener = 1;

  // Reads the asset files off the main loop; freed (and its threads joined)
  // before anything it answers to goes.
  GThreadPool* asset_readers = nullptr;

  AppIndicator* indicator = nullptr;
  std::function<void(const std::string&)> tray_handler;
  std::unique_ptr<GlobalShortcutBackend> shortcuts;
  SaveDialogGrants save_grants;
  std::optional<bool> desktop_prefers_dark;  // noted by the first set_dark_widgets

  bool on_main() const { return std::this_thread::get_id() == main_thread; }
  // After a large message (an exported image) its buffers and the command's
  // are free: the allocator hands their pages back to the system.
  void release_after_large_message();
  ShellResult post(std::function<void()> fn);
  static gboolean drain(gpointer data);
  void deliver(const std::string& event, const Json& payload);
  void serve_app(WebKitURISchemeRequest* request);
  void serve_asset(WebKitURISchemeRequest* request);
  static void read_asset(gpointer job, gpointer self);
  GtkWindowImpl* owner_of(WebKitWebView* view);
  GtkWidget* build_menu(const std::vector<TrayMenuEntry>& menu);

  // How the pages reach the screen, chosen by whether a compositing manager
  // runs (see choose_rendering).
  bool composited_screen = false;
  void choose_rendering();
};

class GtkWindowImpl : public Window {
 public:
  GtkWindowImpl(GtkShell::Impl* shell, const manifest::WindowConfig& config);
  ~GtkWindowImpl() override;

  const std::string& label() const override { return label_; }
  ShellResult show() override;
  ShellResult hide() override;
  ShellResult set_focus() override;
  ShellResult set_size(LogicalSize size) override;
  ShellResult set_position(LogicalPosition position) override;
  ShellResult set_always_on_top(bool on) override;
  std::expected<bool, ShellError> is_visible() const override;
  std::expected<LogicalSize, ShellError> outer_size() const override;
  std::expected<LogicalPosition, ShellError> outer_position() const override;
  std::expected<double, ShellError> scale_factor() const override;
  ShellResult start_dragging() override;
  void on_event(WindowEventHandler handler) override { handlers_.push_back(std::move(handler)); }
  void on_content_ended(std::function<void()> handler) override {
    content_ended_handlers_.push_back(std::move(handler));
  }
  void* native_window() const override { return window_; }
  void* native_webview() const override { return view_; }

  WebKitWebView* view() const { return view_; }
  ListenerRegistry& listeners() { return listeners_; }
  // Paints the page on an opaque black ground or on a transparent one; an
  // opaque ground is marked on the page's root element (data-opaque-window),
  // where nothing drawn outside the panels can be seen.
  void follow_ground(bool opaque);
  void deliver(const std::string& event, const Json& payload);

 private:
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                        gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  void fire(WindowEvent event);
  void open_save_dialog(const SaveDialogRequest& request, JSCContext* context,
                        WebKitScriptMessageReply* reply);

  GtkShell::Impl* shell_;
  std::string label_;
  std::string start_uri_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  ListenerRegistry listeners_;
  std::vector<WindowEventHandler> handlers_;
  std::vector<std::function<void()>> content_ended_handlers_;
  guint32 last_press_time_ = GDK_CURRENT_TIME;
  gint64 last_press_at_ = 0;  // monotonic microseconds of the last main-button press
  guint swallow_timer_ = 0;   // while set, the pointer is grabbed (see hide)
  guint warm_timer_ = 0;
  void warm_soon();
  void warm();
  void swallow_rest_of_double_click();
  void end_swallow();
};

namespace {

// Large answers leave freed memory in the allocator's heap; it is handed back
// to the system once the bridge has been quiet for a moment.
void trim_soon() {
  static guint source = 0;
  if (source) g_source_remove(source);
  source = g_timeout_add(
      1000,
      [](gpointer) -> gboolean {
        source = 0;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// The envelope goes to the page as its JSON text, which the page parses: a
// string crosses to the web process as it is, where a parsed value would be
// built here and copied across piece by piece.
void reply_with(JSCContext* context, WebKitScriptMessageReply* reply, const Json& envelope) {
  const std::string text = dump_json(envelope);
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  trim_soon();
}

}  // namespace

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
  follow_ground(!shell_->composited_screen);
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

  webkit_web_view_load_uri(view_, start_uri_.c_str());
}

GtkWindowImpl::~GtkWindowImpl() {
  if (swallow_timer_ != 0) g_source_remove(swallow_timer_);
  if (warm_timer_ != 0) g_source_remove(warm_timer_);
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

gboolean GtkWindowImpl::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  JSCContext* context = jsc_value_get_context(value);
  try {
    if (!is_own_uri(webkit_web_view_get_uri(w->view_))) {
      reply_with(context, reply, err_envelope("messages are accepted only from tavik's own pages"));
      return TRUE;
    }
    // The pages send their messages as JSON text, which crosses from the web
    // process far faster than a structured value of the same size; a message
    // sent as a value is read as JSON too.
    char* text =
        jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    const std::size_t size = text ? std::strlen(text) : 0;
    {
      Json message = text ? parse_message(text) : Json();
      g_free(text);
      auto routed = route_message(message, w->label_, w->listeners_, w->shell_->command_handler);
      if (auto* envelope = std::get_if<Json>(&routed)) {
        reply_with(context, reply, *envelope);
      } else {
        w->open_save_dialog(std::get<SaveDialogRequest>(routed), context, reply);
      }
    }
    if (size >= kLargeMessage) w->shell_->release_after_large_message();
  } catch (const std::exception& e) {
    std::cerr << "Script bridge failed: " << e.what() << "\n";
    reply_with(context, reply, err_envelope(Json{{"message", e.what()}}));
  }
  return TRUE;
}

namespace {

struct PendingSave {
  JSCContext* context;
  WebKitScriptMessageReply* reply;
  SaveDialogGrants* grants;
};

// "png" -> "*.[pP][nN][gG]": file choosers match patterns case-sensitively.
std::string any_case_pattern(const std::string& ext) {
  std::string p = "*.";
  for (char c : ext) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      p += '[';
      p += static_cast<char>(std::tolower(u));
      p += static_cast<char>(std::toupper(u));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      p += '[';
      p += c;
      p += ']';
    } else {
      p += c;
    }
  }
  return p;
}

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingSave*>(data);
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      result = std::string(file);
      pending->grants->grant(file);
      g_free(file);
    }
  }
  reply_with(pending->context, pending->reply, ok_envelope(result));
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  delete pending;
  g_object_unref(dialog);
}

}  // namespace

void GtkWindowImpl::open_save_dialog(const SaveDialogRequest& request, JSCContext* context,
                                     WebKitScriptMessageReply* reply) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Save", GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (request.default_path && !request.default_path->empty()) {
    std::filesystem::path p(*request.default_path);
    if (p.is_absolute() && p.has_parent_path())
      gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    if (p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  }
  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions)
      gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : any_case_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  auto* pending = new PendingSave{JSC_CONTEXT(g_object_ref(context)),
                                  webkit_script_message_reply_ref(reply), &shell_->save_grants};
  g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkWindowImpl::follow_ground(bool opaque) {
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

void GtkWindowImpl::deliver(const std::string& event, const Json& payload) {
  for (const auto& listener : listeners_.for_event(event)) {
    std::string script = event_script(listener, payload);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

// --- the shell ---------------------------------------------------------------

void GtkShell::Impl::release_after_large_message() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

ShellResult GtkShell::Impl::post(std::function<void()> fn) {
  std::lock_guard lock(mutex);
  if (ending) {
    // Not run, and not let go here either: what it holds may belong to the
    // main thread.
    unrun.push_back(std::move(fn));
    return std::unexpected(ShellError("the event loop has ended"));
  }
  queue.push_back(std::move(fn));
  if (!drain_scheduled) {
    drain_scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::drain, this, nullptr);
  }
  return {};
}

gboolean GtkShell::Impl::drain(gpointer data) {
  auto* self = static_cast<Impl*>(data);
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(self->mutex);
      if (self->queue.empty()) {
        self->drain_scheduled = false;
        return G_SOURCE_REMOVE;
      }
      job = std::move(self->queue.front());
      self->queue.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      std::cerr << "Main-thread job failed: " << e.what() << "\n";
    }
  }
}

void GtkShell::Impl::deliver(const std::string& event, const Json& payload) {
  for (auto& w : windows) w->deliver(event, payload);
}

GtkWindowImpl* GtkShell::Impl::owner_of(WebKitWebView* view) {
  for (auto& w : windows)
    if (w->view() == view) return w.get();
  return nullptr;
}

void GtkShell::Impl::serve_app(WebKitURISchemeRequest* request) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri.starts_with(kOwnPrefix) || !owner_of(webkit_uri_scheme_request_get_web_view(request))) {
    finish_error(request, G_IO_ERROR_PERMISSION_DENIED, "refused");
    return;
  }
  std::string path(uri_path(uri, kOwnPrefix));
  if (path == "/") path = "/index.html";
  const manifest::Asset* asset = assets->find(path);
  if (!asset) {
    finish_error(request, G_IO_ERROR_NOT_FOUND, path + " is not part of tavik");
    return;
  }
  auto data = manifest::decompress(*asset);
  if (!data) {
    finish_error(request, G_IO_ERROR_FAILED, data.error());
    return;
  }
  GBytes* bytes = g_bytes_new(data->data(), data->size());
  std::vector<std::pair<const char*, std::string>> headers;
  if (path.ends_with(".html"))
    headers.emplace_back("Content-Security-Policy",
                         page_policy(manifest::content_security_policy(), assets->script_hashes));
  headers.emplace_back("X-Content-Type-Options", "nosniff");
  finish_bytes(request, bytes, content_type_for(path), headers);
  g_bytes_unref(bytes);
}

namespace {

// One asset request on its way through a reader thread and back to the main
// loop, which alone finishes it.
struct AssetJob {
  std::shared_ptr<WebKitURISchemeRequest> request;
  std::filesystem::path file;
};

std::shared_ptr<WebKitURISchemeRequest> hold(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  return {request, [](WebKitURISchemeRequest* r) { g_object_unref(r); }};
}

void refuse_asset(WebKitURISchemeRequest* request, const std::string& why) {
  finish_error(request, G_IO_ERROR_PERMISSION_DENIED, "asset refused: " + why);
}

// The file's bytes, or why it cannot be served.
std::expected<std::string, std::string> read_asset_file(const std::filesystem::path& file) {
  // The path was resolved; open it without following a link swapped in since,
  // and without waiting on anything that is no regular file or has another name.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    if (fd >= 0) ::close(fd);
    return std::unexpected("cannot open the file");
  }
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    ssize_t r = ::read(fd, data.data() + got, data.size() - got);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  if (got != data.size()) return std::unexpected("cannot read the file");
  return data;
}

}  // namespace

void GtkShell::Impl::serve_asset(WebKitURISchemeRequest* request) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri.starts_with(kAssetPrefix) || !owner_of(webkit_uri_scheme_request_get_web_view(request)))
    return refuse_asset(request, "not an asset URL of tavik");
  auto dir = resolve_data_dir(env("XDG_DATA_HOME"), env("HOME"));
  if (!dir) return refuse_asset(request, dir.error().message());
  auto file = resolve_asset_path(uri_path(uri, kAssetPrefix), *dir);
  if (!file) return refuse_asset(request, file.error());
  // Reading a large image must not hold the main loop.
  auto* job = new AssetJob{hold(request), std::move(*file)};
  if (!g_thread_pool_push(asset_readers, job, nullptr)) {
    delete job;
    refuse_asset(request, "cannot read the file");
  }
}

void GtkShell::Impl::read_asset(gpointer data, gpointer impl) {
  std::unique_ptr<AssetJob> job(static_cast<AssetJob*>(data));
  auto* self = static_cast<Impl*>(impl);
  auto read = std::make_shared<std::expected<std::string, std::string>>(read_asset_file(job->file));
  auto mime = std::string(content_type_for(job->file.native()));
  // The reference moves to the main loop, so WebKit's request is let go there
  // and never on this thread; a job posted after the loop has ended is kept
  // until the shell goes.
  (void)self->post([request = std::move(job->request), read, mime] {
    if (!*read) return refuse_asset(request.get(), read->error());
    GBytes* bytes = g_bytes_new((*read)->data(), (*read)->size());
    // The annotate canvas exports what it draws, so the page may read these pixels.
    finish_bytes(request.get(), bytes, mime,
                 {{"Access-Control-Allow-Origin", std::string(kOrigin)},
                  {"X-Content-Type-Options", "nosniff"}});
    g_bytes_unref(bytes);
  });
}

GtkWidget* GtkShell::Impl::build_menu(const std::vector<TrayMenuEntry>& menu) {
  GtkWidget* m = gtk_menu_new();
  for (const auto& entry : menu) {
    GtkWidget* item;
    if (entry.is_separator()) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(entry.label.c_str());
      g_object_set_data_full(G_OBJECT(item), "tavik-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer data) {
                         auto* self = static_cast<Impl*>(data);
                         const char* id =
                             static_cast<const char*>(g_object_get_data(G_OBJECT(it), "tavik-id"));
                         if (self->tray_handler && id) {
                           try {
                             self->tray_handler(id);
                           } catch (const std::exception& e) {
                             std::cerr << "Tray menu handler failed: " << e.what() << "\n";
                           }
                         }
                       }),
                       this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(m), item);
  }
  gtk_widget_show_all(m);
  return m;
}

// Without a compositing manager a window cannot be see-through: its
// transparent pixels show black. The pages then paint on an opaque black
// ground, which looks the same, through WebKit's non-composited CPU path:
// each frame repaints only what changed, and nothing needs a GL rasteriser.
// That path lays every repainted area over the previous frame, so it needs
// the opaque ground: a transparent page would keep the pixels of a closed
// overlay and darken its shadows with every repaint. With a compositing
// manager the pages stay transparent and go through WebKit's compositor,
// which replaces each frame whole.
void GtkShell::Impl::choose_rendering() {
  composited_screen = gdk_screen_is_composited(gdk_screen_get_default());
  g_object_set(settings, "hardware-acceleration-policy",
               composited_screen ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
               nullptr);
}

GtkShell::GtkShell(GtkShellOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->assets = options.assets ? options.assets : &manifest::embedded_assets();
}

GtkShell::~GtkShell() {
  // Reads under way end first; those not begun are dropped.
  if (impl_->asset_readers) g_thread_pool_free(impl_->asset_readers, TRUE, TRUE);
  if (impl_->started) g_signal_handlers_disconnect_by_data(gdk_screen_get_default(), impl_.get());
  impl_->windows.clear();
  if (impl_->indicator) g_object_unref(impl_->indicator);
  if (impl_->settings) g_object_unref(impl_->settings);
  if (impl_->context) g_object_unref(impl_->context);
  if (impl_->loop) g_main_loop_unref(impl_->loop);
}

std::expected<bool, ShellError> GtkShell::start(int argc, char** argv) {
  if (impl_->started) return true;
  impl_->main_thread = std::this_thread::get_id();
  // When WebKit's compositor draws the pages (see choose_rendering), they
  // rasterise on the CPU (no GPU memory or GL rasteriser for three small
  // windows); without a GPU the compositor runs on Mesa's software
  // rasteriser, which otherwise starts a thread with its own tile buffers per
  // core. Set before the first web process starts; a value set by the user wins.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  g_setenv("LP_NUM_THREADS", "2", FALSE);

  impl_->instance = impl_->options.instance;
  if (!impl_->instance && impl_->options.single_instance) {
    auto dir = SingleInstance::private_dir(env("XDG_RUNTIME_DIR"));
    if (!dir) return std::unexpected(ShellError(dir.error()));
    auto role = impl_->own_instance.claim(*dir, instance_message(argc, argv));
    if (!role) return std::unexpected(ShellError(role.error()));
    if (*role == SingleInstance::Role::Forwarded) return false;
    impl_->instance = &impl_->own_instance;
  }
  if (impl_->instance) {
    impl_->runtime_dir = impl_->instance->dir();
  } else if (auto dir = SingleInstance::private_dir(env("XDG_RUNTIME_DIR"))) {
    impl_->runtime_dir = *dir;
  }

  // The program takes no options: GTK sees no arguments.
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected(ShellError("cannot open the display"));
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  // A session ending (or Ctrl+C) stops the event loop, so everything is released in order.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        sig,
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<GtkShell*>(data);
          self->exit(0);
          return G_SOURCE_CONTINUE;
        },
        this);
  }

  auto icon = manifest::default_window_icon();
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
      icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);

  // Nothing the pages do outlives the run, so nothing goes to disk. The web
  // process gives memory back (collects its garbage, empties its caches) from
  // 250 MiB on, where WebKit would wait for a gigabyte: a search of long texts
  // leaves hundreds of megabytes of answered text behind.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 768);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 10);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  impl_->context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", pressure, nullptr));
  g_object_unref(data);
  webkit_memory_pressure_settings_free(pressure);
  webkit_web_context_set_cache_model(impl_->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->context);
  for (const char* scheme : {"tavik", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(
      impl_->context, "tavik",
      +[](WebKitURISchemeRequest* r, gpointer self) { static_cast<Impl*>(self)->serve_app(r); },
      impl_.get(), nullptr);
  webkit_web_context_register_uri_scheme(
      impl_->context, "asset",
      +[](WebKitURISchemeRequest* r, gpointer self) { static_cast<Impl*>(self)->serve_asset(r); },
      impl_.get(), nullptr);

  impl_->asset_readers = g_thread_pool_new(&Impl::read_asset, impl_.get(), 2, FALSE, nullptr);

  impl_->settings = webkit_settings_new();
#ifdef NDEBUG
  constexpr gboolean kDebug = FALSE;
#else
  constexpr gboolean kDebug = TRUE;
#endif
  g_object_set(impl_->settings, "enable-developer-extras", kDebug,
               "enable-write-console-messages-to-stdout", kDebug,
               "javascript-can-open-windows-automatically", FALSE,
               "enable-back-forward-navigation-gestures", FALSE, "allow-file-access-from-file-urls",
               FALSE, "allow-universal-access-from-file-urls", FALSE, nullptr);
  impl_->choose_rendering();
  g_signal_connect(gdk_screen_get_default(), "composited-changed",
                   G_CALLBACK(+[](GdkScreen*, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     impl->choose_rendering();
                     for (auto& w : impl->windows) w->follow_ground(!impl->composited_screen);
                   }),
                   impl_.get());

  impl_->started = true;
  for (const auto& config : manifest::windows()) {
    if (!config.create_at_start) continue;
    if (auto w = create_window(config); !w) return std::unexpected(w.error());
  }
  return true;
}

int GtkShell::run(int argc, char** argv, SetupHook setup) {
  auto started = start(argc, argv);
  if (!started) {
    std::cerr << "failed to build tavik: " << started.error().message() << "\n";
    return 1;
  }
  if (!*started) return 0;  // handed to the running instance
  if (setup) {
    std::expected<void, std::string> ok;
    try {
      ok = setup(*this);
    } catch (const std::exception& e) {
      ok = std::unexpected(std::string(e.what()));
    }
    if (!ok) {
      std::cerr << "Failed to setup app: " << ok.error() << "\n";
      return 1;
    }
  }
  // Later launches are heard from now on, when everything they reach exists;
  // the server is stopped before run() returns, while it all still does.
  struct StopServing {
    SingleInstance* instance;
    ~StopServing() {
      if (instance) instance->stop();
    }
  } stop_serving{impl_->instance};
  if (impl_->instance) {
    auto served = impl_->instance->serve([this](const InstanceMessage& m) {
      if (impl_->second_instance_handler) impl_->second_instance_handler(m.argv, m.cwd);
    });
    if (!served) std::cerr << "Single-instance forwarding disabled: " << served.error() << "\n";
  }
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->exit_code) return *impl_->exit_code;
  }
  g_main_loop_run(impl_->loop);
  // Answers already queued (say, to the tray menu click that asked to quit) still go out.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  std::lock_guard lock(impl_->mutex);
  impl_->ending = true;
  return impl_->exit_code.value_or(0);
}

void GtkShell::set_command_handler(CommandHandler handler) {
  impl_->command_handler = std::move(handler);
}

void GtkShell::set_second_instance_handler(SecondInstanceHandler handler) {
  impl_->second_instance_handler = std::move(handler);
}

std::expected<Window*, ShellError> GtkShell::create_window(const manifest::WindowConfig& config) {
  if (!impl_->started) return std::unexpected(ShellError("the shell has not started"));
  if (!impl_->on_main()) return std::unexpected(not_main());
  if (window(std::string(config.label)))
    return std::unexpected(
        ShellError("a window labelled " + std::string(config.label) + " already exists"));
  impl_->windows.push_back(std::make_unique<GtkWindowImpl>(impl_.get(), config));
  return impl_->windows.back().get();
}

Window* GtkShell::window(const std::string& label) {
  for (auto& w : impl_->windows)
    if (w->label() == label) return w.get();
  return nullptr;
}

ShellResult GtkShell::emit(const std::string& event, const Json& payload) {
  std::vector<EventListener> targets;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& l : impl_->listeners)
      if (l.event == event) targets.push_back(l.fn);
  }
  auto posted =
      impl_->post([impl = impl_.get(), event, payload] { impl->deliver(event, payload); });
  for (auto& fn : targets) {
    try {
      fn(payload);
    } catch (const std::exception& e) {
      std::cerr << "Listener of " << event << " failed: " << e.what() << "\n";
    }
  }
  return posted;
}

ListenerId GtkShell::listen(const std::string& event, EventListener listener) {
  std::lock_guard lock(impl_->mutex);
  ListenerId id = impl_->next_listener++;
  impl_->listeners.push_back({id, event, std::move(listener)});
  return id;
}

void GtkShell::unlisten(ListenerId id) {
  std::lock_guard lock(impl_->mutex);
  std::erase_if(impl_->listeners, [id](const Impl::Listener& l) { return l.id == id; });
}

ShellResult GtkShell::post_to_main(std::function<void()> fn) { return impl_->post(std::move(fn)); }

bool GtkShell::is_main_thread() const { return impl_->on_main(); }

void GtkShell::exit(int code) {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->exit_code) impl_->exit_code = code;
  }
  if (impl_->loop) g_main_loop_quit(impl_->loop);
}

ShellResult GtkShell::create_tray(TrayIconConfig config) {
  if (!impl_->on_main()) return std::unexpected(not_main());
  if (!impl_->started) return std::unexpected(ShellError("the shell has not started"));
  if (impl_->indicator) return std::unexpected(ShellError("the tray icon exists already"));
  std::string icon_name;
  const std::filesystem::path& icon_dir = impl_->runtime_dir;
  if (!config.rgba.empty() && config.rgba.size() == std::size_t(config.width) * config.height * 4) {
    // Tray hosts take an icon by name from a folder, so the picture goes to a file.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        config.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(config.width),
        static_cast<int>(config.height), static_cast<int>(config.width * 4), nullptr, nullptr);
    std::string file = (icon_dir / (config.id + ".png")).string();
    GError* error = nullptr;
    gchar* png = nullptr;
    gsize size = 0;
    if (!icon_dir.empty() &&
        gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", &error, nullptr)) {
      // The user's alone, whatever the file-creation mask.
      int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      bool written = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
                     ::write(fd, png, size) == static_cast<ssize_t>(size);
      if (fd >= 0) written = ::close(fd) == 0 && written;
      if (written) {
        icon_name = config.id;
      } else {
        std::cerr << "Tray icon image not written: " << std::strerror(errno) << "\n";
      }
      g_free(png);
    } else {
      std::cerr << "Tray icon image not written: " << (error ? error->message : "no folder")
                << "\n";
      if (error) g_error_free(error);
    }
    g_object_unref(pixbuf);
  }
  impl_->indicator = app_indicator_new(config.id.c_str(), icon_name.c_str(),
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!impl_->indicator) return std::unexpected(ShellError("the tray icon cannot be created"));
  if (!icon_name.empty()) {
    // Without a tray host the indicator falls back to a status icon and, on
    // every icon change, looks for its theme path in the icon theme's search
    // path, reading past the list's end unless it finds it there: it is put
    // there first.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icon_dir.c_str());
    app_indicator_set_icon_theme_path(impl_->indicator, icon_dir.c_str());
    app_indicator_set_icon_full(impl_->indicator, icon_name.c_str(), config.tooltip.c_str());
  }
  app_indicator_set_title(impl_->indicator, config.tooltip.c_str());
  impl_->tray_handler = std::move(config.on_menu_item);
  app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->build_menu(config.menu)));
  app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

ShellResult GtkShell::set_tray_menu(std::vector<TrayMenuEntry> menu) {
  if (!impl_->on_main()) return std::unexpected(not_main());
  if (!impl_->indicator) return std::unexpected(ShellError("there is no tray icon"));
  app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->build_menu(menu)));
  return {};
}

ShellResult GtkShell::install_global_shortcuts(ShortcutHandler handler) {
  if (!impl_->on_main()) return std::unexpected(not_main());
  if (!impl_->started) return std::unexpected(ShellError("the shell has not started"));
  if (impl_->shortcuts)
    return std::unexpected(ShellError("global shortcuts are installed already"));
  auto backend = make_global_shortcut_backend(std::move(handler));
  if (!backend) return std::unexpected(backend.error());
  impl_->shortcuts = std::move(*backend);
  return {};
}

ShellResult GtkShell::register_shortcut(const Shortcut& shortcut) {
  if (!impl_->on_main()) return std::unexpected(not_main());
  if (!impl_->shortcuts)
    return std::unexpected(ShellError("the global-shortcut facility is not installed"));
  return impl_->shortcuts->register_shortcut(shortcut);
}

ShellResult GtkShell::unregister_shortcut(const Shortcut& shortcut) {
  if (!impl_->on_main()) return std::unexpected(not_main());
  if (!impl_->shortcuts)
    return std::unexpected(ShellError("the global-shortcut facility is not installed"));
  return impl_->shortcuts->unregister_shortcut(shortcut);
}

bool GtkShell::take_save_dialog_path(const std::string& path) {
  return impl_->save_grants.take(path);
}

void GtkShell::set_dark_widgets(std::optional<bool> dark) {
  if (!impl_->on_main()) return;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  // The desktop's own choice, noted before the first change.
  if (!impl_->desktop_prefers_dark) {
    gboolean prefers = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefers, nullptr);
    impl_->desktop_prefers_dark = prefers != FALSE;
  }
  g_object_set(settings, "gtk-application-prefer-dark-theme",
               static_cast<gboolean>(dark.value_or(*impl_->desktop_prefers_dark)), nullptr);
}

std::expected<std::filesystem::path, ShellError> GtkShell::data_dir() const {
  return resolve_data_dir(env("XDG_DATA_HOME"), env("HOME"));
}

}  // namespace tavik::shell
