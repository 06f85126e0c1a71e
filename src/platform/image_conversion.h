// Conversions between the image forms that pasteboards carry. A platform
// with its own image codecs may supply them; the imaging module provides one
// built on libpng and libtiff.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavik::platform {

class ImageConverter {
 public:
  virtual ~ImageConverter() = default;
  // The image as PNG bytes, or nullopt when the data is no TIFF image or
  // cannot be converted.
  virtual std::optional<std::vector<std::uint8_t>> tiff_to_png(
      std::span<const std::uint8_t> tiff) = 0;
  // The image as TIFF bytes, or nullopt when the data is no PNG image.
  virtual std::optional<std::vector<std::uint8_t>> png_to_tiff(
      std::span<const std::uint8_t> png) = 0;
};

}  // namespace tavik::platform
