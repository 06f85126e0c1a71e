// The shell itself: start-up (GTK, the web context, the windows made at
// start), the main loop with the queue other threads post to and the signals
// that end it, events, global shortcuts and the widgets' theme. The windows,
// the bridge, the schemes, the save dialog and the tray have files of their own.
#include "shell/gtk_shell.h"

#include <X11/Xlib.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <mutex>

#include "gtk_shell_impl.h"

namespace tavik::shell {

namespace {

// What the program does when its display goes away. Xlib has one handler for
// every connection of the process (the toolkit's and the program's own), and
// it must not return; the toolkit's own ends the process without a word.
std::mutex display_lost_mutex;
std::function<void(const std::string&)> display_lost_handler;

int on_x_connection_lost(Display* display) {
  const int error = errno;
  // The first connection to notice speaks and ends the process; another one
  // noticing at the same time waits here for that end.
  static std::mutex ending;
  ending.lock();
  const char* name = display ? DisplayString(display) : nullptr;
  // A server that went away leaves an end of file or a broken pipe, and Xlib
  // reports whatever errno its last read left; any other error is its own reason.
  const bool closed = error == 0 || error == EAGAIN || error == EPIPE || error == ECONNRESET;
  std::string reason = "lost the connection to the X server " +
                       std::string(name && *name ? name : "(unknown display)") + ": " +
                       (closed ? std::string("the X server ended or closed the connection")
                               : std::string(std::strerror(error)));
  std::cerr << "tavik: " << reason << "; stopping\n" << std::flush;
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(display_lost_mutex);
    handler = display_lost_handler;
  }
  if (handler) {
    try {
      handler(reason);
    } catch (...) {
    }
  }
  // Nothing of the toolkit can run any more, so nothing is torn down: the
  // history is as safe as after any sudden end.
  ::_exit(1);
}

}  // namespace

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

// Runs queued jobs in order until none is left, including those that jobs add meanwhile. The lock
// is held only to take a job, never while one runs, so a job may call post() itself.
gboolean GtkShell::Impl::drain(gpointer data) {
  auto* self = static_cast<Impl*>(data);
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(self->mutex);
      if (self->queue.empty()) {
        // Cleared under the same lock that found the queue empty: a post() arriving just after
        // sees false and schedules a new drain, so its job cannot be stranded.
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
  // Looks at the windows on the main loop at the time of delivery, so a window created after the
  // emit but before this job still gets the event.
  for (auto& w : windows) w->deliver(event, payload);
}

// Tells whether a request comes from one of the shell's windows. A view counts once create_window
// has stored its window, which happens before the loop can serve that view's first request.
GtkWindowImpl* GtkShell::Impl::owner_of(WebKitWebView* view) {
  for (auto& w : windows)
    if (w->view() == view) return w.get();
  return nullptr;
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
  // Without a table from the caller, the one embedded in the program is used.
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
  mend_window_accessibles();
  // After the toolkit has set its own, which ends the process silently.
  XSetIOErrorHandler(&on_x_connection_lost);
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
  impl_->serve_schemes();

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
  // Start-up is over: the clipboard is watched, the hotkeys are registered and
  // later launches are heard. Shown with G_MESSAGES_DEBUG=tavik (or all).
  g_log("tavik", G_LOG_LEVEL_DEBUG, "ready");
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

// Read anew for each message, so it should be in place before the first page sends one; the setup
// hook is early enough, as the loop is not yet running.
void GtkShell::set_command_handler(CommandHandler handler) {
  impl_->command_handler = std::move(handler);
}

void GtkShell::set_second_instance_handler(SecondInstanceHandler handler) {
  impl_->second_instance_handler = std::move(handler);
}

// Adds a window on the main thread, with a label not in use yet. The shell keeps ownership; the
// returned pointer is valid until the shell is destroyed.
std::expected<Window*, ShellError> GtkShell::create_window(const manifest::WindowConfig& config) {
  if (!impl_->started) return std::unexpected(ShellError("the shell has not started"));
  if (!impl_->on_main()) return std::unexpected(not_main());
  if (window(std::string(config.label)))
    return std::unexpected(
        ShellError("a window labelled " + std::string(config.label) + " already exists"));
  impl_->windows.push_back(std::make_unique<GtkWindowImpl>(impl_.get(), config));
  return impl_->windows.back().get();
}

// Null when no window has the label, which must match exactly.
Window* GtkShell::window(const std::string& label) {
  for (auto& w : impl_->windows)
    if (w->label() == label) return w.get();
  return nullptr;
}

// Sends an event to native listeners and to pages. Listeners run right here on the calling thread,
// while the pages get it later from the main loop. The result speaks only of the pages: after the
// loop has ended it is an error, yet the listeners have been called.
ShellResult GtkShell::emit(const std::string& event, const Json& payload) {
  // The listeners are copied under the lock and called without it, so one may call listen,
  // unlisten or emit itself. One removed in between by another thread can still get this event.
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

// Callable from any thread. Ids count up from 1 and are not handed out again after unlisten.
ListenerId GtkShell::listen(const std::string& event, EventListener listener) {
  std::lock_guard lock(impl_->mutex);
  ListenerId id = impl_->next_listener++;
  impl_->listeners.push_back({id, event, std::move(listener)});
  return id;
}

// An unknown id is ignored, so removing a listener twice does no harm.
void GtkShell::unlisten(ListenerId id) {
  std::lock_guard lock(impl_->mutex);
  std::erase_if(impl_->listeners, [id](const Impl::Listener& l) { return l.id == id; });
}

// Called on the main thread, fn still waits for the loop to drain the queue instead of running
// inside this call.
ShellResult GtkShell::post_to_main(std::function<void()> fn) { return impl_->post(std::move(fn)); }

bool GtkShell::is_main_thread() const { return impl_->on_main(); }

// Asks the loop to stop and returns; run() then gives back the code. The first call decides: after
// exit(3), a signal that calls exit(0) still leaves 3.
void GtkShell::exit(int code) {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->exit_code) impl_->exit_code = code;
  }
  if (impl_->loop) g_main_loop_quit(impl_->loop);
}

void GtkShell::on_display_lost(std::function<void(const std::string& reason)> handler) {
  std::lock_guard lock(display_lost_mutex);
  display_lost_handler = std::move(handler);
}

// Sets up the backend once, after start(). If making it fails nothing is stored, so the call can
// be tried again.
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

// Needs install_global_shortcuts first; beyond that, the result is the backend's own.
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

// Resolved from the environment at each call, by the same rule as in serve_asset, so both name the
// same folder as long as the variables do not change.
std::expected<std::filesystem::path, ShellError> GtkShell::data_dir() const {
  return resolve_data_dir(env("XDG_DATA_HOME"), env("HOME"));
}

}  // namespace tavik::shell
