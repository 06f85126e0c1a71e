// Where the launcher window goes and which part of it stays as the pinned
// shelf. The launcher window is larger than the panel the launcher view draws
// inside it (at most 860 x 540, centred horizontally, 40 % of the spare height
// above it), and it is placed so that the panel, not the window, is centred.
#pragma once

#include <cstdint>
#include <optional>

#include "window/launcher_types.h"

namespace tavik::window {

// The scale to compute with: `scale` when it is finite and above 0, else 1.
double effective_scale(double scale);

// The launcher window's rectangle for the work area of the target's screen and
// the target's front window (when known).
ScreenRect launcher_window_geometry(const ScreenRect& work_area,
                                    const std::optional<ScreenRect>& target_window, double scale);

// The part of the launcher window that stays visible while pinned, in the
// window's own top-left coordinates.
ScreenRect pinned_shape(const LauncherGeometry& geometry);

}  // namespace tavik::window
