#include "shell/gtk_shell_probe.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace tavik::shell {

std::expected<Json, std::string> ProbedGtkShell::evaluate(const std::string& label,
                                                          const std::string& script,
                                                          std::chrono::milliseconds timeout) {
  Window* w = window(label);
  if (!w) return std::unexpected("no window " + label);
  // Shared with the callback, which may still come after a timeout.
  struct Result {
    bool done = false;
    std::expected<Json, std::string> value = Json();
  };
  // A timeout returns without cancelling the script, so the callback needs its own reference: the
  // heap-allocated shared_ptr passed as user data keeps the result alive until then.
  auto result = std::make_shared<Result>();
  webkit_web_view_call_async_javascript_function(
      static_cast<WebKitWebView*>(w->native_webview()), script.c_str(),
      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* res, gpointer data) {
        // Takes back the heap-allocated shared_ptr, so this reference is dropped on both the error
        // and the success path.
        std::unique_ptr<std::shared_ptr<Result>> holder(
            static_cast<std::shared_ptr<Result>*>(data));
        Result& r = **holder;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), res, &error);
        if (!value) {
          r.value = std::unexpected(std::string(error ? error->message : "no result"));
          if (error) g_error_free(error);
        } else {
          // An undefined result has no JSON text and becomes null. Parsing with exceptions off
          // keeps a throw from unwinding through GLib's C frames.
          char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          r.value = text ? Json::parse(text, nullptr, false) : Json();
          g_free(text);
          g_object_unref(value);
        }
        r.done = true;
      },
      new std::shared_ptr<Result>(result));
  if (!pump_until([&] { return result->done; }, timeout))
    return std::unexpected("script timed out");
  return result->value;
}

bool ProbedGtkShell::is_mapped(const std::string& label) {
  Window* w = window(label);
  return w && gtk_widget_get_mapped(static_cast<GtkWidget*>(w->native_window()));
}

bool ProbedGtkShell::is_active(const std::string& label) {
  Window* w = window(label);
  return w && gtk_window_is_active(static_cast<GtkWindow*>(w->native_window()));
}

std::string ProbedGtkShell::page_uri(const std::string& label) {
  Window* w = window(label);
  const char* uri =
      w ? webkit_web_view_get_uri(static_cast<WebKitWebView*>(w->native_webview())) : nullptr;
  return uri ? uri : "";
}

std::optional<std::array<std::uint8_t, 4>> ProbedGtkShell::read_pixel(const std::string& label,
                                                                      int x, int y) {
  Window* w = window(label);
  GdkWindow* gdk = w ? gtk_widget_get_window(static_cast<GtkWidget*>(w->native_window())) : nullptr;
  if (!gdk || !gdk_window_is_viewable(gdk)) return std::nullopt;
  GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk, x, y, 1, 1);
  if (!pb) return std::nullopt;
  const guchar* p = gdk_pixbuf_read_pixels(pb);
  // Without an alpha channel a pixel has only three bytes, so it counts as opaque: 10, 20, 30
  // gives {10, 20, 30, 255}.
  std::array<std::uint8_t, 4> rgba{
      p[0], p[1], p[2], static_cast<std::uint8_t>(gdk_pixbuf_get_has_alpha(pb) ? p[3] : 255)};
  g_object_unref(pb);
  return rgba;
}

std::optional<std::array<std::uint8_t, 3>> ProbedGtkShell::read_screen_pixel(int x, int y) {
  GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  if (!pb) return std::nullopt;
  const guchar* p = gdk_pixbuf_read_pixels(pb);
  std::array<std::uint8_t, 3> rgb{p[0], p[1], p[2]};
  g_object_unref(pb);
  return rgb;
}

bool ProbedGtkShell::screen_composited() {
  return gdk_screen_is_composited(gdk_screen_get_default());
}

bool ProbedGtkShell::pump_until(const std::function<bool()>& done,
                                std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the deadline, so a zero timeout still succeeds when it already
  // holds.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Block at most 10 ms so the deadline is honoured even when nothing happens.
    bool fired = false;
    guint tick = g_timeout_add(
        10,
        +[](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &fired);
    g_main_context_iteration(nullptr, TRUE);
    // Another source may have ended the wait first. The timer must then go, since it points at
    // this pass's local flag; one that fired has already removed itself.
    if (!fired) g_source_remove(tick);
  }
  return true;
}

}  // namespace tavik::shell
