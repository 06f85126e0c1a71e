/*
 * Brings two sources of geometry into one coordinate system: monitor rectangles from GDK and
 * window frames from X11, which are in device pixels and must first be divided by the scale.
 * screens() measures the scale and the primary corner on the main thread and stores them in a
 * global under a mutex. window_list() works from a copy of them, so it needs no GDK call on other
 * threads. main_screen() joins both sides by matching the active window's frame against the
 * monitor frames.
 */
#include "platform/linux/x11_screens.h"

#include <gdk/gdk.h>

#include <atomic>
#include <mutex>

#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_desktop.h"
#include "platform/linux/x11_windows.h"

namespace tavik::platform::x11 {
namespace {

// The conversion from root-window pixels to points.
struct Placement {
  double scale = 1;
  double origin_x = 0, origin_y = 0;  // the primary screen's corner, in points
};

// Shared by every X11Screens object. Until screens() has found a primary monitor, the scale is 1
// and the corner 0,0, so window pixels pass through unchanged.
std::mutex placement_mutex;
Placement placement;

// Hands out a copy, so a caller converts a whole list with one scale and corner even if screens()
// stores new ones meanwhile.
Placement current_placement() {
  std::lock_guard lock(placement_mutex);
  return placement;
}

// GDK geometry is already in scaled units, so only the corner is subtracted; dividing by the scale
// here would shrink monitors twice.
FloatRect in_points(const GdkRectangle& rect, const Placement& p) {
  return {rect.x - p.origin_x, rect.y - p.origin_y, static_cast<double>(rect.width),
          static_cast<double>(rect.height)};
}

std::optional<std::int64_t> layer_of(const WindowInfo& info) {
  switch (info.kind) {
    case WindowKind::Desktop:
      return std::nullopt;  // desktop elements are no windows here
    case WindowKind::Dock:
      return 20;
    case WindowKind::Floating:
      return 3;
    case WindowKind::Notification:
      return 25;
    case WindowKind::Menu:
      return 101;
    case WindowKind::Normal:
      // A window that carries both states counts as above.
      return info.above ? 3 : info.below ? -1 : 0;
  }
  return 0;
}

class X11Screens : public Screens {
 public:
  X11Screens() {
    if (on_main_thread()) screens();
  }

  std::optional<std::vector<WindowListEntry>> window_list() override {
    auto opened = thread_connection();
    if (!opened) return std::nullopt;
    Connection& connection = **opened;
    if (!connection.get_window_property(connection.root(), "_NET_SUPPORTING_WM_CHECK")) {
      return std::nullopt;  // no window manager keeps a list
    }
    Placement p = current_placement();
    std::vector<WindowListEntry> entries;
    for (Window window : client_windows_front_to_back(connection)) {
      std::optional<WindowInfo> info = window_info(connection, window);
      if (!info || !info->viewable) continue;
      std::optional<std::int64_t> layer = layer_of(*info);
      std::optional<pid_t> pid = window_pid(connection, window);
      if (!layer || !pid) continue;
      // Divide first, then subtract, because the corner is in points: at scale 2 with the primary
      // corner at x 1920, a window at pixel 4040 lands at 4040 / 2 - 1920 = 100.
      entries.push_back({{info->x / p.scale - p.origin_x, info->y / p.scale - p.origin_y,
                          info->width / p.scale, info->height / p.scale},
                         *layer,
                         static_cast<std::int32_t>(*pid)});
    }
    return entries;
  }

  std::vector<Screen> screens() override {
    std::vector<Screen> out;
    if (!on_main_thread()) return out;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return out;
    int count = gdk_display_get_n_monitors(display);
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // GDK may name no primary monitor; the first one then takes its place, so the list still has a
    // defined origin.
    if (primary == nullptr && count > 0) primary = gdk_display_get_monitor(display, 0);
    if (primary == nullptr) return out;
    std::vector<GdkMonitor*> monitors{primary};
    for (int i = 0; i < count; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      if (monitor != primary) monitors.push_back(monitor);
    }
    GdkRectangle primary_frame;
    gdk_monitor_get_geometry(primary, &primary_frame);
    Placement p;
    p.scale = std::max(1, gdk_monitor_get_scale_factor(primary));
    p.origin_x = primary_frame.x;
    p.origin_y = primary_frame.y;
    {
      std::lock_guard lock(placement_mutex);
      placement = p;
    }
    for (GdkMonitor* monitor : monitors) {
      GdkRectangle frame, work;
      gdk_monitor_get_geometry(monitor, &frame);
      gdk_monitor_get_workarea(monitor, &work);
      out.push_back({in_points(frame, p), in_points(work, p)});
    }
    return out;
  }

  std::optional<std::size_t> main_screen() override {
    // Comes first because it also refreshes the placement used below, and its order gives the
    // returned index its meaning.
    std::vector<Screen> all = screens();
    if (all.empty()) return std::nullopt;
    auto opened = thread_connection();
    if (opened) {
      Connection& connection = **opened;
      if (std::optional<Window> active = active_window(connection)) {
        if (std::optional<WindowInfo> info = window_info(connection, *active)) {
          Placement p = current_placement();
          FloatRect bounds{info->x / p.scale - p.origin_x, info->y / p.scale - p.origin_y,
                           info->width / p.scale, info->height / p.scale};
          std::vector<FloatRect> frames;
          for (const Screen& screen : all) frames.push_back(screen.frame);
          if (auto index = screen_index_for_bounds(bounds, frames)) return index;
        }
      }
    }
    // Screens exist, but no active window could be placed on one of them: the primary screen, at
    // index 0, answers.
    return 0;
  }
};

}  // namespace

std::unique_ptr<Screens> make_screens() { return std::make_unique<X11Screens>(); }

}  // namespace tavik::platform::x11
