// The floor of the typing figures: a plain GTK window holding one entry,
// placed where the launcher's search field lies. Prints "ready <window>" once
// mapped.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "entry floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 860, 120);
  gtk_window_move(GTK_WINDOW(window), 200, 100);
  GtkWidget* entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), entry);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) {
                     std::printf("ready %lu\n", GDK_WINDOW_XID(gtk_widget_get_window(w)));
                     std::fflush(stdout);
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
