/*
 * Checks the arithmetic that places the launcher window and cuts out its pinned shelf strip.
 * Tables of rectangles and scales go in and whole rectangles are compared, so no window or screen
 * is involved. Rows cover the borders of the rules: tiny or barely visible targets, unusable
 * scales, screens with negative origins and sums beyond the 32-bit range.
 */
#include "window/geometry.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tavik::window {
namespace {

struct PlacementCase {
  const char* name;
  ScreenRect work_area;
  std::optional<ScreenRect> target;
  double scale;
  ScreenRect expected;
};

TEST(LauncherWindowGeometry, PlacesThePanelOnTheTargetWithinTheWorkArea) {
  const ScreenRect mac{0, 25, 1440, 875};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The window is not centred vertically: the expected y values fit reference y + (reference
  // height - 540 * scale) / 3 - 104 * scale, then clamped. With the 700 high target at y 100 that
  // is 100 + 53 - 104 = 49. Horizontally it is centred: 200 + 500 - 600 = 100.
  const PlacementCase cases[] = {
      {"no target: centred on the work area", mac, std::nullopt, 1.0, {120, 32, 1200, 800}},
      {"panel centred on the target",
       mac,
       ScreenRect{200, 100, 1000, 700},
       1.0,
       {100, 49, 1200, 800}},
      {"small target: clamped into the work area",
       mac,
       ScreenRect{100, 100, 600, 400},
       1.0,
       {0, 25, 1200, 800}},
      {"target visible only 150 wide: work area is the reference",
       mac,
       ScreenRect{1290, 100, 600, 400},
       1.0,
       {120, 32, 1200, 800}},
      {"target visible only 149 high: work area is the reference",
       mac,
       ScreenRect{100, -251, 1000, 425},
       1.0,
       {120, 32, 1200, 800}},
      {"small work area: window fills it", {0, 0, 800, 600}, std::nullopt, 1.0, {0, 0, 800, 600}},
      {"scale 0 counts as 1", mac, std::nullopt, 0.0, {120, 32, 1200, 800}},
      {"negative scale counts as 1", mac, std::nullopt, -2.0, {120, 32, 1200, 800}},
      {"NaN scale counts as 1", mac, ScreenRect{200, 100, 1000, 700}, nan, {100, 49, 1200, 800}},
      {"infinite scale counts as 1", mac, std::nullopt, INFINITY, {120, 32, 1200, 800}},
      {"scale 2 doubles the window", {0, 0, 3000, 2000}, std::nullopt, 2.0, {300, 98, 2400, 1600}},
      {"screen above the primary has negative y",
       {0, -1080, 1920, 1080},
       std::nullopt,
       1.0,
       {360, -1004, 1200, 800}},
      {"target wider than the work area is cut to it",
       {1280, 0, 1280, 800},
       ScreenRect{0, 0, 4000, 800},
       1.0,
       {1320, 0, 1200, 800}},
      {"huge work area does not overflow",
       {std::numeric_limits<std::int32_t>::max() - 10, 0, std::numeric_limits<std::uint32_t>::max(),
        5000},
       std::nullopt,
       1.0,
       {std::numeric_limits<std::int32_t>::max(), 1382, 1200, 800}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher_window_geometry(c.work_area, c.target, c.scale), c.expected) << c.name;
  }
}

// Unlike infinity, 1e300 is a finite positive scale, so it is not replaced by 1 and really reaches
// the multiplication.
TEST(LauncherWindowGeometry, HugeScaleSaturatesInsteadOfWrapping) {
  // k(v) saturates at the largest unsigned value, so the window takes the
  // whole work area rather than a wrapped-around size.
  EXPECT_EQ(launcher_window_geometry({10, 20, 1000, 700}, std::nullopt, 1e300),
            (ScreenRect{10, 20, 1000, 700}));
}

TEST(PinnedShape, IsTheShelfStripAtThePanelsCorner) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The strip is centred on an 860 wide panel's left edge position, (1200 - 860) / 2 = 170 and
  // (1000 - 860) / 2 = 70, and is cut down when the window is smaller than it.
  struct {
    LauncherGeometry geometry;
    ScreenRect expected;
  } cases[] = {
      {{1.0, 0, 0, 1200, 800}, {170, 104, 340, 640}},
      {{1.0, 0, 0, 1000, 500}, {70, 0, 340, 500}},
      {{0.0, 0, 0, 1000, 500}, {70, 0, 340, 500}},
      {{nan, 0, 0, 1000, 500}, {70, 0, 340, 500}},
      {{1.0, 0, 0, 300, 200}, {0, 0, 300, 200}},
      {{2.0, 0, 0, 2400, 1600}, {340, 208, 680, 1280}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pinned_shape(c.geometry), c.expected)
        << c.geometry.width << "x" << c.geometry.height << " scale " << c.geometry.scale;
  }
}

}  // namespace
}  // namespace tavik::window
