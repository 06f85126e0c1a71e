#include "window/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "manifest/launcher_sizes.h"

namespace tavik::window {

double effective_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

namespace {

// Halves away from zero, saturated (negative and NaN give 0).
std::uint32_t round_u32(double value) { return platform::round_saturating<std::uint32_t>(value); }

std::int32_t saturate_i32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The size constants of the launcher view, in points.
constexpr double kWindowWidth = manifest::kLauncherWindow.width;
constexpr double kWindowHeight = manifest::kLauncherWindow.height;
constexpr double kPanelWidth = manifest::kLauncherPalette.width;
constexpr double kPanelHeight = manifest::kLauncherPalette.height;
constexpr double kShelfWidth = manifest::kLauncherShelf.width;
constexpr double kShelfHeight = manifest::kLauncherShelf.height;
// The smallest visible part of the target window that still counts as the
// reference for the placement.
constexpr double kMinTargetWidth = 200;
constexpr double kMinTargetHeight = 150;

}  // namespace

ScreenRect launcher_window_geometry(const ScreenRect& work_area,
                                    const std::optional<ScreenRect>& target_window, double scale) {
  const double s = effective_scale(scale);
  auto k = [s](double v) -> std::int64_t { return round_u32(s * v); };

  const std::int64_t ax = work_area.x, ay = work_area.y;
  const std::int64_t aw = work_area.width, ah = work_area.height;

  // The reference rectangle starts as the whole work area and is replaced by the visible part of
  // the target window only if that is large enough. At scale 2 the visible part must be at least
  // 400 x 300.
  std::int64_t rx = ax, ry = ay, rw = aw, rh = ah;
  if (target_window) {
    const std::int64_t tx = target_window->x, ty = target_window->y;
    const std::int64_t tw = target_window->width, th = target_window->height;
    const std::int64_t left = std::max(ax, tx);
    const std::int64_t top = std::max(ay, ty);
    const std::int64_t right = std::min(ax + aw, tx + tw);
    const std::int64_t bottom = std::min(ay + ah, ty + th);
    // Negative when the target lies outside the work area; the minimum is never below 0, so such a
    // target is not used.
    const std::int64_t iw = right - left;
    const std::int64_t ih = bottom - top;
    if (iw >= k(kMinTargetWidth) && ih >= k(kMinTargetHeight)) {
      rx = left;
      ry = top;
      rw = iw;
      rh = ih;
    }
  }

  const std::int64_t width = std::min(aw, k(kWindowWidth));
  const std::int64_t height = std::min(ah, k(kWindowHeight));
  const std::int64_t pw = std::min(width, k(kPanelWidth));
  const std::int64_t ph = std::min(height, k(kPanelHeight));
  const std::int64_t spare_w = width - pw;
  const std::int64_t spare_h = height - ph;

  // Integer division truncates toward zero; the spare room is never negative,
  // so its halving is a floor.
  std::int64_t x = rx + (rw - pw) / 2 - spare_w / 2;
  // A third of the room goes above the panel, then the panel's offset inside the window is
  // subtracted. For a 1920 x 1080 work area at 0,0, scale 1 and no target, x = 530 - 170 = 360 and
  // y = 180 - 104 = 76, which puts the panel at 530,180.
  std::int64_t y = ry + std::max<std::int64_t>(rh - ph, 0) / 3 -
                   static_cast<std::int64_t>(std::floor(0.4 * static_cast<double>(spare_h)));

  // Keeps the whole window in the work area. The upper limit is never below ax, since width is at
  // most aw. With aw = 1920 and width = 1200, an x of 1110 becomes 720.
  x = x < ax ? ax : std::min(x, ax + aw - width);
  y = y < ay ? ay : std::min(y, ay + ah - height);

  return {saturate_i32(x), saturate_i32(y), static_cast<std::uint32_t>(width),
          static_cast<std::uint32_t>(height)};
}

ScreenRect pinned_shape(const LauncherGeometry& geometry) {
  const double s = effective_scale(geometry.scale);
  const std::uint64_t w = geometry.width, h = geometry.height;
  const std::uint64_t pw = round_u32(s * kPanelWidth);
  const std::uint64_t ph = round_u32(s * kPanelHeight);
  const std::uint64_t sw = round_u32(s * kShelfWidth);
  const std::uint64_t sh = round_u32(s * kShelfHeight);

  // The comparison prevents unsigned wrap-around when the window is narrower than the panel. A
  // 1200 x 700 window at scale 1 gives x = 170 and y = 64, and the height is cut from 640 to the
  // 636 that remain.
  const std::uint64_t x = (w >= pw ? w - pw : 0) / 2;
  const std::uint64_t y =
      static_cast<std::uint64_t>(std::floor(static_cast<double>(h >= ph ? h - ph : 0) * 0.4));
  return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
          static_cast<std::uint32_t>(std::min(w - x, sw)),
          static_cast<std::uint32_t>(std::min(h - y, sh))};
}

}  // namespace tavik::window
