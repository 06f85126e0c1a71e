#include "shell/window_shape.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavik::shell {

std::vector<ShapeRect> shape_rects(const std::vector<DrawnBox>& boxes, int window_width,
                                   int window_height, double scale) {
  std::vector<ShapeRect> out;
  for (const DrawnBox& b : boxes) {
    const double left = b.x * scale, top = b.y * scale;
    const double right = (b.x + b.width) * scale, bottom = (b.y + b.height) * scale;
    const double r = std::min({b.radius * scale, (right - left) / 2, (bottom - top) / 2});
    // Pixel row y is in when its centre is; its span, the pixels whose
    // centres lie inside the box at that height.
    auto span = [&](int y) {
      const double cy = y + 0.5;
      const double dy = std::max({top + r - cy, cy - (bottom - r), 0.0});
      const double chord = dy > 0 ? std::sqrt(std::max(0.0, r * r - dy * dy)) : r;
      const double from = left + r - chord, to = right - r + chord;
      int x0 = static_cast<int>(std::ceil(from - 0.5)),
          x1 = static_cast<int>(std::floor(to - 0.5)) + 1;
      x0 = std::max(x0, 0), x1 = std::min(x1, window_width);
      return std::pair{x0, x1};
    };
    const int y0 = std::max(0, static_cast<int>(std::ceil(top - 0.5)));
    const int y1 = std::min(window_height, static_cast<int>(std::floor(bottom - 0.5)) + 1);
    // Rows of one span are one rectangle.
    for (int y = y0; y < y1;) {
      const auto s = span(y);
      int end = y + 1;
      while (end < y1 && span(end) == s) ++end;
      if (s.first < s.second) out.push_back({s.first, y, s.second - s.first, end - y});
      y = end;
    }
  }
  return out;
}

}  // namespace tavik::shell
