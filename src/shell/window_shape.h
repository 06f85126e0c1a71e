// The shape of a window whose pixels cannot be see-through: the boxes its page
// draws (rounded rectangles, in the page's pixels) become the rectangles of
// an X shape, so that around them the windows behind show.
#pragma once

#include <cstddef>
#include <vector>

namespace tavik::shell {

struct DrawnBox {
  double x = 0, y = 0, width = 0, height = 0;
  double radius = 0;  // of every corner
};

struct ShapeRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ShapeRect&) const = default;
};

// What a page reports of itself: every box it draws, in its own pixels.
struct DrawnBoxes {
  std::vector<DrawnBox> boxes;
};

// The most boxes a page may report; more is no page of this program.
inline constexpr std::size_t kMaxDrawnBoxes = 64;

// The rectangles, in device pixels of a window of this size, that cover the
// pixels whose centres lie inside the boxes (corners rounded), clipped to
// the window. Rows of one width are one rectangle.
std::vector<ShapeRect> shape_rects(const std::vector<DrawnBox>& boxes, int window_width,
                                   int window_height, double scale);

}  // namespace tavik::shell
