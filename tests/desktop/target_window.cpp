// A small GTK window that records what it receives, for desktop tests.
//
//   tavik-target-window --record FILE [--title T] [--class C] [--geometry WxH+X+Y]
//                       [--type normal|dock|utility] [--keep-above] [--strut-top PIXELS]
//                       [--accept-images] [--app-id ID]
//
// With --app-id the window is a GtkApplication's window, so GTK gives it the
// application id (_GTK_APPLICATION_ID) as a desktop application's window has.
//
// It appends one line per event to FILE (flushed at once):
//   ready <window id in hex> <pid>      the window is mapped
//   focus in | focus out
//   key <keyval name> <modifier state in hex>     every key press
//   text <content, backslash-escaped>   the text area's whole content after each change
//   image <width>x<height> | image none  with --accept-images: what Control+V found as an
//                                        image on the clipboard
// A dock with --strut-top reserves that many pixels at the top of the screen.
// The text area has the focus, so a paste lands there. The window ends on SIGTERM
// or when its window is closed.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

FILE* record = nullptr;

void write_line(const std::string& line) {
  if (record == nullptr) return;
  std::fputs(line.c_str(), record);
  std::fputc('\n', record);
  std::fflush(record);
}

std::string escaped(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += *p;
    }
  }
  return out;
}

bool accept_images = false;

void on_image(GtkClipboard*, GdkPixbuf* image, gpointer) {
  if (image == nullptr) {
    write_line("image none");
    return;
  }
  char line[64];
  std::snprintf(line, sizeof line, "image %dx%d", gdk_pixbuf_get_width(image),
                gdk_pixbuf_get_height(image));
  write_line(line);
}

gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer) {
  const char* name = gdk_keyval_name(event->keyval);
  char line[128];
  std::snprintf(line, sizeof line, "key %s %x", name != nullptr ? name : "?",
                static_cast<unsigned>(event->state & GDK_MODIFIER_MASK));
  write_line(line);
  if (accept_images && (event->state & GDK_CONTROL_MASK) &&
      (event->keyval == GDK_KEY_v || event->keyval == GDK_KEY_V)) {
    gtk_clipboard_request_image(gtk_widget_get_clipboard(widget, GDK_SELECTION_CLIPBOARD), on_image,
                                nullptr);
  }
  return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer) {
  write_line(event->in ? "focus in" : "focus out");
  return FALSE;
}

void on_changed(GtkTextBuffer* buffer, gpointer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  write_line("text " + escaped(text));
  g_free(text);
}

gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer) {
  GdkWindow* window = gtk_widget_get_window(widget);
  char line[128];
  std::snprintf(line, sizeof line, "ready 0x%lx %d",
                static_cast<unsigned long>(gdk_x11_window_get_xid(window)),
                static_cast<int>(getpid()));
  write_line(line);
  return FALSE;
}

int strut_top = 0;

void on_realize(GtkWidget* widget, gpointer) {
  if (strut_top <= 0) return;
  GdkWindow* window = gtk_widget_get_window(widget);
  Display* display = GDK_WINDOW_XDISPLAY(window);
  long partial[12] = {0, 0, strut_top, 0, 0, 0, 0, 0, 0, 65535, 0, 0};
  XChangeProperty(display, GDK_WINDOW_XID(window),
                  XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(partial), 12);
  XChangeProperty(display, GDK_WINDOW_XID(window), XInternAtom(display, "_NET_WM_STRUT", False),
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(partial), 4);
}

gboolean on_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  const char* record_path = nullptr;
  const char* title = "tavik target";
  const char* wm_class = nullptr;
  const char* geometry = nullptr;
  const char* type = "normal";
  const char* app_id = nullptr;
  bool keep_above = false;
  for (int i = 1; i < argc; ++i) {
    auto value = [&](const char* name) -> const char* {
      if (std::strcmp(argv[i], name) != 0 || i + 1 >= argc) return nullptr;
      return argv[++i];
    };
    if (const char* v = value("--record"))
      record_path = v;
    else if (const char* v = value("--title"))
      title = v;
    else if (const char* v = value("--class"))
      wm_class = v;
    else if (const char* v = value("--geometry"))
      geometry = v;
    else if (const char* v = value("--type"))
      type = v;
    else if (const char* v = value("--app-id"))
      app_id = v;
    else if (const char* v = value("--strut-top"))
      strut_top = std::atoi(v);
    else if (std::strcmp(argv[i], "--keep-above") == 0)
      keep_above = true;
    else if (std::strcmp(argv[i], "--accept-images") == 0)
      accept_images = true;
    else {
      std::fprintf(stderr, "tavik-target-window: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (wm_class != nullptr) {
    g_set_prgname(wm_class);
    gdk_set_program_class(wm_class);
  }
  gtk_init(&argc, &argv);
  if (record_path != nullptr) {
    record = std::fopen(record_path, "a");
    if (record == nullptr) {
      std::perror(record_path);
      return 1;
    }
  }

  GtkApplication* application = nullptr;
  if (app_id != nullptr) {
    application = gtk_application_new(app_id, G_APPLICATION_NON_UNIQUE);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
      std::fprintf(stderr, "tavik-target-window: %s\n", error->message);
      g_error_free(error);
      return 1;
    }
  }
  GtkWidget* window = application != nullptr ? gtk_application_window_new(application)
                                             : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);
  if (std::strcmp(type, "dock") == 0) {
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DOCK);
  } else if (std::strcmp(type, "utility") == 0) {
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_UTILITY);
  }
  if (keep_above) gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  if (geometry != nullptr) {
    int width = 0, height = 0, x = 0, y = 0;
    if (std::sscanf(geometry, "%dx%d+%d+%d", &width, &height, &x, &y) != 4) {
      std::fprintf(stderr, "tavik-target-window: bad geometry %s\n", geometry);
      return 2;
    }
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_move(GTK_WINDOW(window), x, y);
    // A user-given position: the window manager keeps it instead of placing the window.
    GdkGeometry hints{};
    gtk_window_set_geometry_hints(
        GTK_WINDOW(window), nullptr, &hints,
        static_cast<GdkWindowHints>(GDK_HINT_USER_POS | GDK_HINT_USER_SIZE));
  }

  GtkWidget* view = gtk_text_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "changed", G_CALLBACK(on_changed),
                   nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), nullptr);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), nullptr);
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGTERM, on_signal, nullptr);
  g_unix_signal_add(SIGINT, on_signal, nullptr);

  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();
  if (application != nullptr) g_object_unref(application);
  if (record != nullptr) std::fclose(record);
  return 0;
}
