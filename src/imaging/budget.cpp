#include <algorithm>
#include <cmath>

#include "imaging/image.h"

namespace tavik::imaging {

std::expected<void, ImageError> check_image_budget(std::uint64_t width, std::uint64_t height,
                                                   std::uint64_t bytes_per_pixel) {
  // Each factor is at most 2^32, so the product of the first two cannot wrap;
  // the division keeps the third from wrapping either.
  std::uint64_t pixels = width * height;
  if (bytes_per_pixel != 0 && pixels > kMaxImageBytes / bytes_per_pixel) {
    return std::unexpected(ImageError{"image of " + std::to_string(width) + "x" +
                                      std::to_string(height) +
                                      " pixels exceeds the decoding memory limit of " +
                                      std::to_string(kMaxImageBytes) + " bytes"});
  }
  return {};
}

std::expected<void, ImageError> check_decode_budget(std::uint64_t width, std::uint64_t height,
                                                    std::uint64_t working_bytes) {
  // The product of two 32-bit sizes cannot wrap; the rest is kept from
  // wrapping by comparing against what is left.
  const std::uint64_t pixels = width * height;
  if (working_bytes > kMaxImageBytes || pixels > (kMaxImageBytes - working_bytes) / 4) {
    return std::unexpected(ImageError{"image of " + std::to_string(width) + "x" +
                                      std::to_string(height) +
                                      " pixels exceeds the decoding memory limit of " +
                                      std::to_string(kMaxImageBytes) + " bytes"});
  }
  return {};
}

std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t edge) {
  if (width == edge && height == edge) return {width, height};
  const double ratio =
      std::min(static_cast<double>(edge) / width, static_cast<double>(edge) / height);
  auto scaled = [ratio](std::uint32_t side) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(side * ratio)));
  };
  return {scaled(width), scaled(height)};
}

std::uint64_t png_encode_working_bytes(std::uint64_t width, std::uint64_t height) {
  // A pointer a row; libpng's row, previous row and two rows to choose the
  // filter in, each a filter byte longer than a row of pixels; the deflate state.
  return height * sizeof(void*) + 4 * (width * 4 + 1) + kCodecStateBytes;
}

namespace {

// The taps of resampling `from` positions onto `to`: per position a small
// record and up to twice the reduction in weights (see resize.cpp).
std::uint64_t taps_bytes(std::uint64_t from, std::uint64_t to) {
  if (to == 0) return 0;
  const std::uint64_t support = std::max<std::uint64_t>(from / to + 1, 1);
  const std::uint64_t weights = std::min(from, 2 * support + 2);
  return to * (32 + weights * sizeof(float)) + weights * sizeof(double);
}

}  // namespace

std::uint64_t resize_working_bytes(std::uint64_t from_width, std::uint64_t from_height,
                                   std::uint64_t to_width, std::uint64_t to_height) {
  // The vertical pass keeps four floats a pixel of every source column.
  return from_width * to_height * 4 * sizeof(float) + taps_bytes(from_height, to_height) +
         taps_bytes(from_width, to_width) + to_width * to_height * 4;
}

std::uint64_t image_road_working_bytes(std::uint32_t width, std::uint32_t height,
                                       std::uint64_t decoder_bytes) {
  if (width == 0 || height == 0) return decoder_bytes;
  const auto [thumb_width, thumb_height] = fit_within(width, height, kThumbnailEdge);
  return std::max({decoder_bytes, png_encode_working_bytes(width, height),
                   resize_working_bytes(width, height, thumb_width, thumb_height)});
}

}  // namespace tavik::imaging
