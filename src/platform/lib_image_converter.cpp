/*
 * Converts by decoding the input into an in-memory image and encoding that image in the other
 * format, so only what the decoded image holds can reach the output. A failure in either step
 * gives nullopt.
 */
#include "platform/lib_image_converter.h"

#include "imaging/image.h"

namespace tavik::platform {

std::optional<std::vector<std::uint8_t>> LibImageConverter::tiff_to_png(
    std::span<const std::uint8_t> tiff) {
  auto image = imaging::decode_tiff(tiff);
  if (!image) return std::nullopt;
  auto png = imaging::encode_png(*image);
  if (!png) return std::nullopt;
  return std::move(*png);
}

std::optional<std::vector<std::uint8_t>> LibImageConverter::png_to_tiff(
    std::span<const std::uint8_t> png) {
  auto image = imaging::decode_png(png);
  if (!image) return std::nullopt;
  auto tiff = imaging::encode_tiff(*image);
  if (!tiff) return std::nullopt;
  return std::move(*tiff);
}

}  // namespace tavik::platform
