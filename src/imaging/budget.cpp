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

}  // namespace tavik::imaging
