// The floor of the launcher's typing and idle figures: a bare WebKitGTK page
// the size of the launcher window, in a transparent undecorated window like
// the launcher's, holding one focused input on an opaque box where the
// launcher's palette lies. Prints "ready <window>" once the page has loaded
// and the window is mapped.
//
//   tavik_bare_page composited|cpu
//
// "composited" renders as the launcher did before: WebKit's compositor on
// the CPU rasteriser; "cpu" is WebKit's non-composited CPU path.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><style>
  html, body { margin: 0; height: 100%; background: transparent; }
  .box { position: absolute; left: 170px; top: 104px; width: 860px; height: 540px;
         background: #f5f6f9; border: 1px solid #dde1e7; border-radius: 18px; }
  input { margin: 10px 20px; width: 600px; height: 40px; font: 17px sans-serif;
          border: 0; background: transparent; outline: none; }
</style></head><body><div class="box"><input autofocus spellcheck="false"></div></body></html>)";

bool loaded = false, mapped = false;
GtkWidget* window = nullptr;

void maybe_ready() {
  if (!loaded || !mapped) return;
  std::printf("ready %lu\n", GDK_WINDOW_XID(gtk_widget_get_window(window)));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bool composited = argc > 1 && std::strcmp(argv[1], "composited") == 0;
  if (argc < 2 || (!composited && std::strcmp(argv[1], "cpu") != 0)) {
    std::fprintf(stderr, "usage: tavik_bare_page composited|cpu\n");
    return 2;
  }
  if (composited) {
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    g_setenv("LP_NUM_THREADS", "2", FALSE);
  }
  gtk_init(&argc, &argv);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare page floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), 100, 50);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
    gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);

  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "hardware-acceleration-policy",
               composited ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                          : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
               nullptr);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     loaded = true;
                     maybe_ready();
                   }),
                   nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                     mapped = true;
                     maybe_ready();
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(view, kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  gtk_main();
  return 0;
}
