// Decoding, encoding and resampling of 8-bit RGBA images.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tavik::imaging {

struct ImageError {
  std::string message;
};

// Row-major 8-bit RGBA pixels, four bytes each, no padding.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// No decoding or resampling may take more than this many bytes: for a
// decode, its pixels and the decoder's working memory together.
inline constexpr std::uint64_t kMaxImageBytes = 536870912;  // 512 MiB
// What a codec keeps besides its row buffers (inflate and deflate windows and
// tables), counted at most.
inline constexpr std::uint64_t kCodecStateBytes = 1 << 20;

// Fails when width x height pixels of bytes_per_pixel would exceed kMaxImageBytes.
std::expected<void, ImageError> check_image_budget(std::uint64_t width, std::uint64_t height,
                                                   std::uint64_t bytes_per_pixel = 4);
// Fails when width x height RGBA pixels and working_bytes of the decoder's
// own together would exceed kMaxImageBytes. Checked before a decode
// allocates anything that grows with the image.
std::expected<void, ImageError> check_decode_budget(std::uint64_t width, std::uint64_t height,
                                                    std::uint64_t working_bytes);

// The edge of the square a thumbnail fits in, and the size an image of
// width x height takes in it: the aspect kept, the nearer whole number of
// pixels, at least 1 x 1 (a square of the edge keeps its size).
inline constexpr std::uint32_t kThumbnailEdge = 320;
std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t edge);

// The working copies of the steps an image goes through once decoded, each
// besides the pixels it starts from, as the budget counts them: encoding as
// PNG (the row pointers and the encoder's row buffers), and resampling (the
// pass between the two directions, the filter taps of each, the result).
std::uint64_t png_encode_working_bytes(std::uint64_t width, std::uint64_t height);
std::uint64_t resize_working_bytes(std::uint64_t from_width, std::uint64_t from_height,
                                   std::uint64_t to_width, std::uint64_t to_height);
// What an image of width x height takes besides its pixels at the costliest
// step of its road: decoded (with the decoder's own working bytes), encoded
// again as PNG, and resampled into its thumbnail, one after the other while
// its pixels are kept. The decoders refuse an image whose pixels and this
// together pass kMaxImageBytes before they take any memory for it, so that a
// small file of a huge row costs no more than the limit at any step.
std::uint64_t image_road_working_bytes(std::uint32_t width, std::uint32_t height,
                                       std::uint64_t decoder_bytes);

// The decoders fill the pixels as the data is read: an image whose data is
// missing or short fails after taking only the memory of the rows it had.

// PNG only (the content is not sniffed); no limit on width or height.
std::expected<RgbaImage, ImageError> decode_png(std::span<const std::uint8_t> bytes);
// RGBA 8-bit, adaptive row filtering, no extra chunks: equal pixels give
// equal bytes.
std::expected<std::vector<std::uint8_t>, ImageError> encode_png(const RgbaImage& image);

// The first image of a TIFF file. Any error of the TIFF reader ends the
// decode; strips or tiles that the file does not hold fail it up front.
std::expected<RgbaImage, ImageError> decode_tiff(std::span<const std::uint8_t> bytes);
std::expected<std::vector<std::uint8_t>, ImageError> encode_tiff(const RgbaImage& image);

std::expected<std::vector<std::uint8_t>, ImageError> encode_webp_lossless(const RgbaImage& image);

// Resamples with a triangle (bilinear) filter whose support widens with the
// reduction, so that every source pixel contributes when shrinking.
std::expected<RgbaImage, ImageError> resize_triangle(const RgbaImage& image, std::uint32_t width,
                                                     std::uint32_t height);

}  // namespace tavik::imaging
