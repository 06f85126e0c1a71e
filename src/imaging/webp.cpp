/*
 * Encodes RGBA pixels as lossless WebP: libwebp imports them into a picture, encodes into a memory
 * writer, and the result is copied into a vector.
 */
#include <webp/encode.h>

#include "imaging/image.h"

namespace tavik::imaging {

std::expected<std::vector<std::uint8_t>, ImageError> encode_webp_lossless(const RgbaImage& image) {
  // The limit of 16383 also keeps the row stride passed below well within an int: 16383 * 4 =
  // 65532.
  if (image.width == 0 || image.height == 0 || image.width > WEBP_MAX_DIMENSION ||
      image.height > WEBP_MAX_DIMENSION ||
      image.pixels.size() != std::size_t{image.width} * image.height * 4) {
    return std::unexpected(ImageError{"invalid image dimensions for WebP encoding"});
  }
  WebPConfig config;
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, 2)) {
    return std::unexpected(ImageError{"could not set up the WebP encoder"});
  }
  // Keeps the colour values under fully transparent pixels, which the encoder may otherwise
  // change.
  config.exact = 1;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) {
    return std::unexpected(ImageError{"could not set up the WebP encoder"});
  }
  picture.use_argb = 1;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  bool ok =
      WebPPictureImportRGBA(&picture, image.pixels.data(), static_cast<int>(image.width * 4)) &&
      WebPEncode(&config, &picture);
  int code = picture.error_code;
  WebPPictureFree(&picture);
  if (!ok) {
    // A failed encode can leave partial output in the writer, so its buffer is released on this
    // path too.
    WebPMemoryWriterClear(&writer);
    return std::unexpected(ImageError{"WebP encoding failed (error " + std::to_string(code) + ")"});
  }
  std::vector<std::uint8_t> out(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  return out;
}

}  // namespace tavik::imaging
