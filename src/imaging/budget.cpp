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

std::optional<std::vector<std::uint8_t>> LibImageConverter::tiff_to_png(
    std::span<const std::uint8_t> tiff) {
  auto image = decode_tiff(tiff);
  if (!image) return std::nullopt;
  auto png = encode_png(*image);
  if (!png) return std::nullopt;
  return std::move(*png);
}

std::optional<std::vector<std::uint8_t>> LibImageConverter::png_to_tiff(
    std::span<const std::uint8_t> png) {
  auto image = decode_png(png);
  if (!image) return std::nullopt;
  auto tiff = encode_tiff(*image);
  if (!tiff) return std::nullopt;
  return std::move(*tiff);
}

}  // namespace tavik::imaging
