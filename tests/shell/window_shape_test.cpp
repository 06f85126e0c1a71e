/*
 * Turns rounded boxes into pixel rectangles and checks the result against a slow count of the same
 * box, pixel by pixel. Both sides become sets of pixels, so how a shape is cut into rectangles
 * does not matter as long as the same pixels are covered once. The box messages sent by the page
 * are read separately: an accepted one comes back as DrawnBoxes, a refused one as Json. A last
 * table sorts GL renderer names into software and hardware.
 */
#include "shell/window_shape.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "shell/bridge.h"
#include "shell/gl_probe.h"

namespace {

using namespace tavik::shell;

// The pixels the rectangles cover; a pixel covered twice is a fault of its own.
std::set<std::pair<int, int>> covered(const std::vector<ShapeRect>& rects, bool& overlap) {
  std::set<std::pair<int, int>> out;
  overlap = false;
  // insert() answers false in its second member for a pixel already in the set, so one repeat
  // leaves overlap true to the end.
  for (const auto& r : rects)
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) overlap |= !out.insert({x, y}).second;
  return out;
}

// The pixels whose centres lie inside the rounded box, counted one by one.
std::set<std::pair<int, int>> inside(const DrawnBox& b, int width, int height) {
  std::set<std::pair<int, int>> out;
  // The radius is cut to half the shorter side: a 20 by 12 box with radius 40 gets 6. This also
  // keeps the lower bound of each clamp below from passing its upper one.
  const double r = std::min({b.radius, b.width / 2, b.height / 2});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      if (cx < b.x || cx > b.x + b.width || cy < b.y || cy > b.y + b.height) continue;
      // The nearest point of the box shrunk by r; outside the corners the distance to it is within
      // r. For the palette's box, pixel (12, 10) has its centre at (12.5, 10.5) and its nearest
      // point at (30, 28): 612.5 is more than 324, so it stays out.
      const double nx = std::clamp(cx, b.x + r, b.x + b.width - r);
      const double ny = std::clamp(cy, b.y + r, b.y + b.height - r);
      if ((cx - nx) * (cx - nx) + (cy - ny) * (cy - ny) <= r * r) out.insert({x, y});
    }
  return out;
}

TEST(WindowShape, CoversExactlyThePixelsOfEachRoundedBox) {
  struct Case {
    const char* what;
    DrawnBox box;
  };
  // The box one pixel high gets a radius of 0.5, and its full row of 20 pixels still counts.
  const Case cases[] = {
      {"square corners", {10, 8, 30, 20, 0}},
      {"the palette's corners", {12, 10, 86, 54, 18}},
      {"a radius larger than half the box", {5, 5, 20, 12, 40}},
      {"between pixels (an entrance's frame)", {10.4, 6.7, 40.2, 30.5, 9.5}},
      {"one pixel high", {3, 3, 20, 1, 6}},
  };
  for (const auto& c : cases) {
    bool overlap = false;
    const auto got = covered(shape_rects({c.box}, 120, 80, 1.0), overlap);
    EXPECT_FALSE(overlap) << c.what;
    EXPECT_EQ(got, inside(c.box, 120, 80)) << c.what;
  }
}

TEST(WindowShape, ClipsToTheWindowAndDropsEmptyBoxes) {
  // A preview panel larger than the window, an empty box and one off the window.
  const auto rects = shape_rects(
      {{-20, -10, 200, 100, 0}, {30, 30, 0, 10, 4}, {500, 500, 10, 10, 2}}, 120, 80, 1.0);
  // The first box reaches from -20 to 180 and from -10 to 90, so it is cut to the window; the
  // other two leave no rectangle behind.
  EXPECT_EQ(rects, (std::vector<ShapeRect>{{0, 0, 120, 80}}));
  // A scale of 2 doubles the device pixels.
  EXPECT_EQ(shape_rects({{10, 10, 20, 10, 0}}, 120, 80, 2.0),
            (std::vector<ShapeRect>{{20, 20, 40, 20}}));
}

TEST(WindowShape, ReadsThePagesBoxesAndRefusesMalformedOnes) {
  auto ok = read_drawn_boxes("plugin:window|drawn_boxes",
                             Json::parse(R"({"boxes":[{"x":-4.5,"y":2,"width":10,"height":5},
                                                      {"x":0,"y":0,"width":3,"height":3,"radius":1.5}]})"));
  ASSERT_TRUE(std::holds_alternative<DrawnBoxes>(ok));
  const auto& boxes = std::get<DrawnBoxes>(ok).boxes;
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].x, -4.5);
  EXPECT_EQ(boxes[0].radius, 0);
  EXPECT_EQ(boxes[1].radius, 1.5);

  std::string many = R"({"boxes":[)";
  // The loop runs up to and including kMaxDrawnBoxes, which makes one box more than the limit.
  for (std::size_t i = 0; i <= kMaxDrawnBoxes; ++i)
    many += std::string(i ? "," : "") + R"({"x":0,"y":0,"width":1,"height":1})";
  many += "]}";
  const char* refused[] = {
      R"({})",
      R"({"boxes":{}})",
      R"({"boxes":[3]})",
      R"({"boxes":[{"x":0,"y":0,"width":1}]})",
      R"({"boxes":[{"x":"0","y":0,"width":1,"height":1}]})",
      R"({"boxes":[{"x":0,"y":0,"width":-1,"height":1}]})",
      R"({"boxes":[{"x":0,"y":0,"width":1,"height":1,"radius":-2}]})",
      R"({"boxes":[{"x":1e400,"y":0,"width":1,"height":1}]})",
  };
  for (const char* text : refused) {
    // Exceptions are off, so text the parser rejects becomes a discarded value that must be
    // refused too; 1e400 does not fit a double.
    auto got = read_drawn_boxes("plugin:window|drawn_boxes", Json::parse(text, nullptr, false));
    EXPECT_TRUE(std::holds_alternative<Json>(got)) << text;
  }
  EXPECT_TRUE(std::holds_alternative<Json>(
      read_drawn_boxes("plugin:window|drawn_boxes", Json::parse(many))));
  // Through the bridge, the shell takes the boxes itself.
  ListenerRegistry listeners;
  auto routed =
      route_message(Json::parse(R"({"cmd":"plugin:window|drawn_boxes","args":{"boxes":[]}})"),
                    "main", listeners, nullptr);
  EXPECT_TRUE(std::holds_alternative<DrawnBoxes>(routed));
}

TEST(GlRenderer, TellsSoftwareRasterisersFromGpus) {
  // LLVM alone proves nothing, as the Radeon name holds it too; the zink name counts as software
  // because of the llvmpipe inside it.
  const std::pair<const char*, bool> cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
      {"D3D12 (Microsoft Basic Render Driver)", true},
      {"", true},  // no GL at all
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"virgl (Intel(R) UHD Graphics 630)", false},
  };
  for (const auto& [renderer, software] : cases)
    EXPECT_EQ(software_renderer(renderer), software) << renderer;
}

}  // namespace
