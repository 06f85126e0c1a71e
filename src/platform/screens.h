// Screens and the windows on them, as the launcher's placement asks: every
// rectangle is in points, origin at the top-left corner of the primary screen,
// y growing downwards.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace tavik::platform {

struct ScreenRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct FloatRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const FloatRect&, const FloatRect&) = default;
};

// One window of the on-screen window list.
struct WindowListEntry {
  FloatRect bounds;
  // 0 for ordinary application windows; above 0 for windows kept above them
  // (floating panels 3, docks and panels 20, notifications 25, menus 101);
  // below 0 for windows kept below them.
  std::int64_t layer = 0;
  std::int32_t owner_pid = 0;

  friend bool operator==(const WindowListEntry&, const WindowListEntry&) = default;
};

struct Screen {
  FloatRect frame;
  FloatRect work_area;  // the frame minus panels, docks and menu bars

  friend bool operator==(const Screen&, const Screen&) = default;
};

class Screens {
 public:
  virtual ~Screens() = default;
  // The windows on screen, front to back, desktop elements left out; nullopt
  // when the system gives no list. Any thread.
  virtual std::optional<std::vector<WindowListEntry>> window_list() = 0;
  // Every screen, the primary one first; empty off the main thread or when
  // the system lists none.
  virtual std::vector<Screen> screens() = 0;
  // The index in screens() of the screen that holds the window with keyboard
  // focus; nullopt off the main thread or when there are no screens.
  virtual std::optional<std::size_t> main_screen() = 0;
};

// Rounds to the nearest integer, halves away from zero, saturating at the
// type's limits (NaN gives 0).
template <typename Int>
Int round_saturating(double value) {
  if (std::isnan(value)) return 0;
  double rounded = std::round(value);
  if (rounded <= static_cast<double>(std::numeric_limits<Int>::min())) {
    return std::numeric_limits<Int>::min();
  }
  if (rounded >= static_cast<double>(std::numeric_limits<Int>::max())) {
    return std::numeric_limits<Int>::max();
  }
  return static_cast<Int>(rounded);
}

inline ScreenRect to_screen_rect(const FloatRect& rect) {
  return {round_saturating<std::int32_t>(rect.x), round_saturating<std::int32_t>(rect.y),
          round_saturating<std::uint32_t>(rect.width),
          round_saturating<std::uint32_t>(rect.height)};
}

// The frame that overlaps the bounds most; ties keep the earlier frame; no
// overlap gives nullopt. A NaN operand of a min or max is ignored.
inline std::optional<std::size_t> screen_index_for_bounds(const FloatRect& bounds,
                                                          std::span<const FloatRect> frames) {
  auto low = [](double a, double b) {
    return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
  };
  auto high = [](double a, double b) {
    return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
  };
  double best = 0;
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const FloatRect& f = frames[i];
    double w = high(0, low(bounds.x + bounds.width, f.x + f.width) - high(bounds.x, f.x));
    double h = high(0, low(bounds.y + bounds.height, f.y + f.height) - high(bounds.y, f.y));
    double area = w * h;
    if (area > best) {
      best = area;
      index = i;
    }
  }
  return index;
}

// The front window of a process: the first entry of that owner on layer 0
// with a width and a height above 0.
inline std::optional<FloatRect> front_window_of(std::span<const WindowListEntry> windows,
                                                std::int32_t pid) {
  for (const WindowListEntry& entry : windows) {
    if (entry.owner_pid == pid && entry.layer == 0 && entry.bounds.width > 0 &&
        entry.bounds.height > 0) {
      return entry.bounds;
    }
  }
  return std::nullopt;
}

}  // namespace tavik::platform
