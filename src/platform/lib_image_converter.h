// TIFF <-> PNG conversions for the pasteboard, over the imaging module's
// libtiff and libpng codecs.
#pragma once

#include "platform/image_conversion.h"

namespace tavik::platform {

class LibImageConverter : public ImageConverter {
 public:
  std::optional<std::vector<std::uint8_t>> tiff_to_png(std::span<const std::uint8_t> tiff) override;
  std::optional<std::vector<std::uint8_t>> png_to_tiff(std::span<const std::uint8_t> png) override;
};

}  // namespace tavik::platform
