#include <algorithm>
#include <cmath>
#include <new>

#include "imaging/image.h"

namespace tavik::imaging {
namespace {

// The taps of one output position: the first source index and its weights.
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// Triangle-filter taps for resampling `from` positions onto `to` positions.
std::vector<Taps> triangle_taps(std::uint32_t from, std::uint32_t to) {
  // Both counts must be nonzero, which resize_triangle checks: `from - 1` below would wrap at
  // zero. Going from 4 to 2, ratio, scale and support are all 2. Output 0 has its center at 1.0
  // and covers sources 0 to 2 with raw weights 0.75, 0.75 and 0.25, which become about 0.43, 0.43
  // and 0.14 after division by their sum of 1.75.
  std::vector<Taps> taps(to);
  double ratio = static_cast<double>(from) / to;
  // When enlarging, the scale stays at 1, so the filter blends neighbouring pixels instead of
  // shrinking below one.
  double scale = std::max(ratio, 1.0);
  double support = scale;  // the triangle's support is 1, widened by the reduction
  for (std::uint32_t out = 0; out < to; ++out) {
    double center = (out + 0.5) * ratio;
    auto left = static_cast<std::int64_t>(std::floor(center - support));
    left = std::clamp<std::int64_t>(left, 0, from - 1);
    auto right = static_cast<std::int64_t>(std::ceil(center + support));
    // Keeps at least one tap. `left` is at most from - 1, so the lower bound never exceeds the
    // upper one, as clamp requires.
    right = std::clamp<std::int64_t>(right, left + 1, from);
    double sum = 0;
    std::vector<double> weights;
    for (std::int64_t i = left; i < right; ++i) {
      // Source pixel i has its middle at i + 0.5, hence the half subtracted from the center.
      double w = std::max(0.0, 1.0 - std::abs((i - (center - 0.5)) / scale));
      weights.push_back(w);
      sum += w;
    }
    taps[out].first = static_cast<std::uint32_t>(left);
    // Dividing by the sum makes the weights add up to one, so flat areas keep their value and
    // edges, where taps are cut off, do not darken.
    for (double w : weights) taps[out].weights.push_back(static_cast<float>(sum > 0 ? w / sum : 0));
  }
  return taps;
}

std::uint8_t to_channel(float value) {
  // Clamping comes first so that the cast cannot wrap; halves round up, 127.5 giving 128.
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f)));
}

}  // namespace

std::expected<RgbaImage, ImageError> resize_triangle(const RgbaImage& image, std::uint32_t width,
                                                     std::uint32_t height) {
  if (image.width == 0 || image.height == 0 || width == 0 || height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * 4) {
    return std::unexpected(ImageError{"invalid image dimensions for resizing"});
  }
  // The vertical pass keeps four floats per pixel.
  if (auto budget = check_image_budget(image.width, height, 16); !budget) {
    return std::unexpected(budget.error());
  }
  if (auto budget = check_image_budget(width, height); !budget) {
    return std::unexpected(budget.error());
  }
  // All of it at once, with the image it starts from.
  if (auto budget =
          check_decode_budget(image.width, image.height,
                              resize_working_bytes(image.width, image.height, width, height));
      !budget) {
    return std::unexpected(budget.error());
  }
  try {
    auto rows = triangle_taps(image.height, height);
    auto columns = triangle_taps(image.width, width);
    const std::size_t stride = std::size_t{image.width} * 4;

    std::vector<float> vertical(stride * height);
    for (std::uint32_t y = 0; y < height; ++y) {
      float* target = vertical.data() + y * stride;
      const auto& taps = rows[y];
      for (std::size_t k = 0; k < taps.weights.size(); ++k) {
        const std::uint8_t* source = image.pixels.data() + (taps.first + k) * stride;
        float w = taps.weights[k];
        for (std::size_t i = 0; i < stride; ++i) target[i] += w * source[i];
      }
    }

    RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
      const float* source = vertical.data() + y * stride;
      std::uint8_t* target = out.pixels.data() + std::size_t{y} * width * 4;
      for (std::uint32_t x = 0; x < width; ++x) {
        const auto& taps = columns[x];
        float sum[4] = {0, 0, 0, 0};
        const float* pixel = source + std::size_t{taps.first} * 4;
        for (std::size_t k = 0; k < taps.weights.size(); ++k, pixel += 4) {
          float w = taps.weights[k];
          for (int c = 0; c < 4; ++c) sum[c] += w * pixel[c];
        }
        for (int c = 0; c < 4; ++c) target[x * 4 + c] = to_channel(sum[c]);
      }
    }
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(ImageError{"out of memory while resizing the image"});
  }
}

}  // namespace tavik::imaging
