// What the GTK shell's own files share: the shell's state, the window class
// and the few helpers more than one of them needs. Only the shell's sources
// include this.
#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/bridge.h"
#include "shell/global_shortcuts.h"
#include "shell/gtk_shell.h"
#include "shell/single_instance.h"

namespace tavik::shell {

// The address the pages are served from.
inline constexpr std::string_view kOwnPrefix = "tavik://localhost/";

inline bool is_own_uri(const char* uri) {
  return uri && std::string_view(uri).starts_with(kOwnPrefix);
}

inline std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

inline ShellError not_main() { return ShellError("not on the main thread"); }

// Makes the accessible objects of windows that are gone answer as gone
// widgets do (gtk_accessibility.cpp). Once, after GTK has started.
void mend_window_accessibles();

// Answers a page's message with its envelope (gtk_script_bridge.cpp).
void reply_with(JSCContext* context, WebKitScriptMessageReply* reply, const Json& envelope);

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
  // Registers the tavik: and asset: schemes on the web context and starts
  // the asset readers.
  void serve_schemes();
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
  // The window's save dialog (gtk_save_dialog.cpp) and the page's ask it answers.
  struct SaveDialog {
    struct Pending {
      JSCContext* context = nullptr;
      WebKitScriptMessageReply* reply = nullptr;
      void answer_with(const Json& result);
    };
    GtkFileChooserNative* chooser = nullptr;
    SaveDialogGrants* grants = nullptr;
    std::optional<Pending> pending;
    SaveDialog() = default;
    SaveDialog(const SaveDialog&) = delete;
    SaveDialog& operator=(const SaveDialog&) = delete;
    ~SaveDialog();
    static void on_response(GtkNativeDialog* dialog, gint response, gpointer self);
  };
  SaveDialog save_dialog_;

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

}  // namespace tavik::shell
