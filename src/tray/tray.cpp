/*
 * Builds the tray menu and icon and turns a chosen menu entry into an action. setup_tray and
 * refresh_tray_menu both take their entries from menu_for, so the language is resolved the same
 * way at start and after a settings change. The ids placed in the menu are the ones
 * handle_tray_menu_event compares against.
 */
#include "tray/tray.h"

#include <png.h>

#include <iostream>

namespace tavik::tray {

std::vector<shell::TrayMenuEntry> tray_menu_model(i18n::Language language) {
  const auto& labels = i18n::tray_labels(language);
  return {
      {kShowLauncher, std::string(labels.show_launcher)},
      {kOpenSettings, std::string(labels.open_settings)},
      shell::TrayMenuEntry::separator(),
      {kQuit, std::string(labels.quit)},
  };
}

std::optional<TrayImage> decode_tray_image(std::span<const std::uint8_t> png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    std::cerr << "failed to decode bundled tray template: " << image.message << "\n";
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  TrayImage out;
  out.width = image.width;
  out.height = image.height;
  // PNG_IMAGE_SIZE reads the format as well as the dimensions, so the RGBA format has to be set
  // first. A 44 x 36 picture needs 44 * 36 * 4 = 6336 bytes.
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    std::cerr << "failed to decode bundled tray template: " << image.message << "\n";
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

namespace {

std::vector<shell::TrayMenuEntry> menu_for(const config::AppConfig& settings) {
  return tray_menu_model(i18n::resolve_language(settings.language, i18n::system_locale()));
}

}  // namespace

std::expected<void, shell::ShellError> setup_tray(shell::Shell& shell,
                                                  const config::AppConfig& settings,
                                                  std::function<void()> open_settings) {
  shell::TrayIconConfig icon;
  icon.id = kTrayId;
  icon.tooltip = "tavik";
  icon.menu = menu_for(settings);
  icon.menu_on_left_click = true;
  // A failed decode does not stop the setup: the icon fields keep their defaults and the tray is
  // still requested.
  if (auto image = decode_tray_image(bundled_tray_png())) {
    icon.rgba = std::move(image->rgba);
    icon.width = image->width;
    icon.height = image->height;
  }
  // The callback holds the shell by reference, so the shell must outlive it; open_settings is
  // moved in and owned by the callback.
  icon.on_menu_item = [&shell, open_settings = std::move(open_settings)](const std::string& id) {
    handle_tray_menu_event(shell, id, open_settings);
  };
  return shell.create_tray(std::move(icon));
}

std::expected<void, shell::ShellError> refresh_tray_menu(shell::Shell& shell,
                                                         const config::AppConfig& settings) {
  return shell.set_tray_menu(menu_for(settings));
}

void handle_tray_menu_event(shell::Shell& shell, const std::string& id,
                            const std::function<void()>& open_settings) {
  if (id == kShowLauncher) {
    (void)shell.emit("show-launcher-requested",
                     shell::Json{{"trigger", "Tray"}, {"argv", shell::Json::array()}, {"cwd", ""}});
  } else if (id == kOpenSettings) {
    // Calling an empty std::function would throw, so without a callback the settings item does
    // nothing.
    if (open_settings) open_settings();
  } else if (id == kQuit) {
    shell.exit(0);
  }
}

}  // namespace tavik::tray
