// Top-level windows of other clients as the window manager reports them:
// which one is active, which process owns a window, how an application is
// identified, the stacking order and each window's kind and frame.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11_connection.h"

namespace tavik::platform::x11 {

// The window manager's active window, or the window with the input focus when
// no window manager says; nullopt when there is none.
std::optional<Window> active_window(Connection& connection);

// The process that owns a window: the X server's record of the client
// (X-Resource), else the window's _NET_WM_PID; nullopt when neither is known.
std::optional<pid_t> window_pid(Connection& connection, Window window);

// Where the identifier comes from, for tests and the README.
struct AppIdentity {
  std::optional<std::string> flatpak_id;        // /proc/<pid>/root/.flatpak-info
  std::optional<std::string> window_app_id;     // _GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE
  std::optional<std::string> launched_desktop;  // GIO_LAUNCHED_DESKTOP_FILE of that very process
  std::optional<std::string> wm_class;          // the class part of WM_CLASS
};
AppIdentity app_identity(Connection& connection, Window window, pid_t pid);
// The first that is known: Flatpak id, desktop-file id (window, then launch), WM_CLASS class.
std::optional<std::string> app_id(const AppIdentity& identity);
// The desktop-file id of a desktop file path or name ("/x/org.foo.Bar.desktop" -> "org.foo.Bar").
std::string desktop_file_id(std::string_view path);

// The managed top-level windows, front to back.
std::vector<Window> client_windows_front_to_back(Connection& connection);

enum class WindowKind { Normal, Desktop, Dock, Floating, Menu, Notification };
struct WindowInfo {
  WindowKind kind = WindowKind::Normal;
  bool above = false;  // _NET_WM_STATE_ABOVE
  bool below = false;
  bool viewable = false;  // mapped and not minimised
  // The frame (window manager decorations included) in root coordinates, pixels.
  int x = 0, y = 0, width = 0, height = 0;
};
std::optional<WindowInfo> window_info(Connection& connection, Window window);

// The topmost window of the process that activation may target: a normal
// window or dialog, minimised ones included.
std::optional<Window> topmost_window_of(Connection& connection, pid_t pid);

}  // namespace tavik::platform::x11
