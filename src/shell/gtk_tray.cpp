// The tray icon: an Ayatana indicator with the program's menu, its picture
// written to a private file, since tray hosts take icons by name from a folder.
#include <fcntl.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "gtk_shell_impl.h"

namespace tavik::shell {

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

}  // namespace tavik::shell
