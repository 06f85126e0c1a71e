/*
 * Checks the PNG, TIFF and WebP codecs, the resizer and the memory budget that guards them. Most
 * tests encode or resize a small generated picture and compare exact pixels, while layouts other
 * than plain RGBA are written directly with libpng or libtiff, so that the decoders are not tested
 * only against the project's own encoders. Damaged or lying input must come back as an error. The
 * last test also measures time and peak memory of this very process around each decode.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>

#include "hostile_images.h"
#include "imaging/image.h"
#include "platform/lib_image_converter.h"

using namespace tavik::imaging;

namespace {

// Each channel follows its own formula, so swapped channels, mixed-up rows and columns or a lost
// alpha change the result. The casts wrap at 256: at x = 37 red is 259 - 256 = 3.
RgbaImage pattern(std::uint32_t width, std::uint32_t height) {
  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      auto* p = &image.pixels[(std::size_t{y} * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 7);
      p[1] = static_cast<std::uint8_t>(y * 13);
      p[2] = static_cast<std::uint8_t>((x ^ y) * 3);
      p[3] = static_cast<std::uint8_t>(255 - x);
    }
  }
  return image;
}

void append(std::vector<std::uint8_t>* out, png_bytep data, png_size_t size) {
  out->insert(out->end(), data, data + size);
}

// A PNG in another pixel layout, written directly with libpng.
std::vector<std::uint8_t> png_of(int color_type, int bit_depth, std::uint32_t width,
                                 std::uint32_t height, const std::vector<std::uint8_t>& raw,
                                 bool interlaced = false, const png_color* palette = nullptr,
                                 int palette_size = 0) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng takes a plain function pointer, so the lambda cannot capture. The output vector travels
  // as the io pointer instead and is fetched back with png_get_io_ptr.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        append(static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p)), d, n);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, bit_depth, color_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (palette) png_set_PLTE(png, info, palette, palette_size);
  png_write_info(png, info);
  // Taken from the data instead of the format, so raw must hold whole packed rows and height must
  // not be 0. Two 1-bit pixels make a row of 1 byte, two 16-bit grey ones a row of 4.
  std::size_t row_bytes = raw.size() / height;
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(&raw[y * row_bytes]);
  // Writes every Adam7 pass itself when interlacing is on, which is why all the row pointers are
  // needed at once.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A PNG whose header claims the given size, with a valid checksum.
std::vector<std::uint8_t> with_claimed_size(std::vector<std::uint8_t> png, std::uint32_t width,
                                            std::uint32_t height) {
  // PNG numbers are big-endian; each assignment keeps only the low byte of the shifted value.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    png[at] = v >> 24;
    png[at + 1] = v >> 16;
    png[at + 2] = v >> 8;
    png[at + 3] = v;
  };
  // The signature takes bytes 0 to 7 and the chunk length 8 to 11. The type follows at 12, the
  // width at 16, the height at 20 and the checksum at 29. The checksum covers the type and 13 data
  // bytes, 17 in all, so it has to be computed after both sizes are in place.
  put32(16, width);
  put32(20, height);
  put32(29, static_cast<std::uint32_t>(crc32(0, &png[12], 17)));
  return png;
}

TEST(Png, NormalisedEncodingIsStableAndLossless) {
  auto image = pattern(37, 23);
  auto first = encode_png(image);
  // A second run over the same picture exposes anything in the output that varies from call to
  // call, such as a time.
  auto second = encode_png(image);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  auto decoded = decode_png(*first);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(*decoded, image);
  // Re-encoding the decoded pixels gives the same bytes again.
  EXPECT_EQ(*encode_png(*decoded), *first);
}

TEST(Png, OtherPixelLayoutsDecodeToRgba) {
  // 0x1234 must become 0x12. Dropping the low byte and scaling (4660 / 257 = 18.1) both give that
  // value.
  std::vector<std::uint8_t> gray16 = {0x12, 0x34, 0xFF, 0xFF};  // 2x1, 16-bit gray
  // The highest bit is the leftmost pixel. A set bit must widen to 255, not stay 1.
  std::vector<std::uint8_t> gray1 = {0b10000000};               // 2x1, 1-bit gray
  std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6};           // 2x1 RGB
  // The second pixel is fully transparent, yet its grey of 200 must survive: colours are not
  // multiplied by alpha.
  std::vector<std::uint8_t> gray_alpha = {9, 128, 200, 0};      // 2x1 gray + alpha
  png_color palette[] = {{10, 20, 30}, {40, 50, 60}};
  // The indices run against the palette order, so the first pixel must take the second entry, 40,
  // 50, 60.
  std::vector<std::uint8_t> indexed = {1, 0};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> png;
    std::vector<std::uint8_t> rgba;
  };
  const std::vector<Case> cases = {
      {"gray 16",
       png_of(PNG_COLOR_TYPE_GRAY, 16, 2, 1, gray16),
       {0x12, 0x12, 0x12, 255, 255, 255, 255, 255}},
      {"gray 1", png_of(PNG_COLOR_TYPE_GRAY, 1, 2, 1, gray1), {255, 255, 255, 255, 0, 0, 0, 255}},
      {"rgb", png_of(PNG_COLOR_TYPE_RGB, 8, 2, 1, rgb), {1, 2, 3, 255, 4, 5, 6, 255}},
      {"gray alpha",
       png_of(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2, 1, gray_alpha),
       {9, 9, 9, 128, 200, 200, 200, 0}},
      {"palette",
       png_of(PNG_COLOR_TYPE_PALETTE, 8, 2, 1, indexed, false, palette, 2),
       {40, 50, 60, 255, 10, 20, 30, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_png(c.png);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->width, 2u);
    EXPECT_EQ(decoded->height, 1u);
    EXPECT_EQ(decoded->pixels, c.rgba);
  }
}

// Adam7 works in blocks of 8 by 8. Neither 19 nor 11 is a multiple of 8, so the passes also meet
// incomplete blocks.
TEST(Png, InterlacedDecodesLikeProgressive) {
  auto image = pattern(19, 11);
  auto interlaced = png_of(PNG_COLOR_TYPE_RGBA, 8, 19, 11, image.pixels, true);
  auto decoded = decode_png(interlaced);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(*decoded, image);
}

TEST(Png, BadInputFailsCleanly) {
  auto good = *encode_png(pattern(64, 64));
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  // 33 bytes are the signature (8) and the whole header chunk (4 length, 4 type, 13 data, 4
  // checksum), so the file stops exactly before any image data.
  std::vector<std::uint8_t> header_only(good.begin(), good.begin() + 33);
  std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0};
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"empty", {}},
      {"not a PNG", jpeg},
      {"truncated", truncated},
      {"header only", header_only},
      {"huge claimed size", with_claimed_size(good, 100000, 100000)},
      {"wide claimed size", with_claimed_size(good, 0x7fffffff, 2)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto decoded = decode_png(bytes);
    ASSERT_FALSE(decoded);
    EXPECT_FALSE(decoded.error().message.empty());
  }
  // The picture data is also far too short for the claimed size, so the wording matters: it shows
  // that the size was the reason. 100000 x 100000 x 4 is 40 GB against a limit of 512 MiB.
  EXPECT_NE(decode_png(with_claimed_size(good, 100000, 100000)).error().message.find("limit"),
            std::string::npos);
}

TEST(Png, LargeDimensionsWithinTheBudgetDecode) {
  // Wider than libpng's default limit of one million pixels per row.
  RgbaImage wide{1'200'000, 1, std::vector<std::uint8_t>(1'200'000 * 4, 7)};
  // The picture takes only 4.8 MB, far below the memory budget, so a refusal here would point to a
  // limit on the row.
  auto png = encode_png(wide);
  ASSERT_TRUE(png);
  auto decoded = decode_png(*png);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->width, 1'200'000u);
}

TEST(Budget, BoundsPixelCount) {
  EXPECT_TRUE(check_image_budget(16384, 8192));  // exactly 512 MiB
  // One more row adds 16384 x 4 = 65536 bytes, which is enough to be refused.
  EXPECT_FALSE(check_image_budget(16384, 8193));
  // At four bytes a pixel this size no longer fits in 64 bits, and it must still be refused.
  EXPECT_FALSE(check_image_budget(0xffffffffu, 0xffffffffu));
  // A side of 0 needs no memory and passes: this check alone does not keep empty images out.
  EXPECT_TRUE(check_image_budget(0, 0xffffffffu));
}

TEST(Tiff, RoundTripAndGarbage) {
  auto image = pattern(21, 9);
  auto tiff = encode_tiff(image);
  ASSERT_TRUE(tiff) << tiff.error().message;
  auto decoded = decode_tiff(*tiff);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(*decoded, image);

  tavik::platform::LibImageConverter converter;
  auto png = converter.tiff_to_png(*tiff);
  ASSERT_TRUE(png);
  // The converter is compared by decoded pixels, not by file bytes, since only the picture has to
  // survive the change of format.
  EXPECT_EQ(*decode_png(*png), image);
  auto back = converter.png_to_tiff(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(*decode_tiff(*back), image);

  std::vector<std::uint8_t> truncated(tiff->begin(), tiff->begin() + 16);
  // The second entry points to a directory at 0x7fffffff, far past its 8 bytes; the third ends
  // inside the directory offset itself.
  const std::vector<std::vector<std::uint8_t>> garbage = {{},
                                                          {'I', 'I', 42, 0, 0xff, 0xff, 0xff, 0x7f},
                                                          {'M', 'M', 0, 42, 1, 2},
                                                          truncated,
                                                          std::vector<std::uint8_t>(1000, 0xAB)};
  for (const auto& bytes : garbage) {
    EXPECT_FALSE(decode_tiff(bytes));
    EXPECT_FALSE(converter.tiff_to_png(bytes));
  }
  EXPECT_FALSE(converter.png_to_tiff(std::vector<std::uint8_t>{1, 2, 3}));
}

// A TIFF in a layout other than 8-bit RGB(A): 8-bit grey, written with libtiff.
std::vector<std::uint8_t> gray_tiff(std::uint32_t width, std::uint32_t height) {
  // mkstemp writes the chosen name over the X's, so this has to be a writable array. TIFFOpen
  // opens the file by name, so the descriptor is closed at once.
  char path[] = "/tmp/tavik-gray-XXXXXX";
  int fd = mkstemp(path);
  close(fd);
  TIFF* tiff = TIFFOpen(path, "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  std::vector<std::uint8_t> row(width);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) row[x] = static_cast<std::uint8_t>(x * 10 + y);
    TIFFWriteScanline(tiff, row.data(), y, 0);
  }
  // The directory reaches the file only on closing, so the bytes must not be read back before
  // this.
  TIFFClose(tiff);
  std::FILE* file = std::fopen(path, "rb");
  std::vector<std::uint8_t> bytes;
  // c is an int so that a byte of 0xFF stays distinct from EOF.
  for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
  std::fclose(file);
  std::remove(path);
  return bytes;
}

TEST(Tiff, OtherLayoutsGoThroughTheGeneralReader) {
  auto decoded = decode_tiff(gray_tiff(5, 3));
  ASSERT_TRUE(decoded) << decoded.error().message;
  ASSERT_EQ(decoded->width, 5u);
  ASSERT_EQ(decoded->height, 3u);
  // Row 2, column 4: grey 42, opaque, the right way up.
  const auto* p = &decoded->pixels[(2 * 5 + 4) * 4];
  // The writer stored 4 x 10 + 2 = 42 there. Read upside down, the same place would hold row 0
  // with 40.
  EXPECT_EQ(std::vector<std::uint8_t>(p, p + 4), (std::vector<std::uint8_t>{42, 42, 42, 255}));
}

TEST(Webp, ThumbnailIsLossless) {
  auto image = pattern(50, 30);
  auto webp = encode_webp_lossless(image);
  ASSERT_TRUE(webp) << webp.error().message;
  int width = 0, height = 0;
  // Decoded with libwebp directly, so that the check does not depend on the project's own code.
  // libwebp allocated the pixels, hence WebPFree below.
  std::uint8_t* rgba = WebPDecodeRGBA(webp->data(), webp->size(), &width, &height);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(width, 50);
  EXPECT_EQ(height, 30);
  // Alpha runs from 255 down to 206 and never reaches 0. That matters because a lossless WebP
  // encoder may change the colours of fully transparent pixels.
  EXPECT_EQ(std::memcmp(rgba, image.pixels.data(), image.pixels.size()), 0);
  WebPFree(rgba);
  EXPECT_EQ(*encode_webp_lossless(image), *webp);
}

TEST(Resize, TriangleFilter) {
  auto image = pattern(9, 5);
  // The same size is the identity.
  EXPECT_EQ(*resize_triangle(image, 9, 5), image);

  // A constant image stays constant, whichever way it is scaled.
  RgbaImage flat{6, 4, {}};
  for (int i = 0; i < 24; ++i) flat.pixels.insert(flat.pixels.end(), {10, 200, 30, 255});
  // Covers shrinking, a single pixel, enlarging, and stretching one way while shrinking the other.
  // At the borders the filter reaches past the picture, so the values stay constant only if the
  // weights are brought back to a sum of 1 there.
  for (auto [w, h] : {std::pair{3u, 2u}, {1u, 1u}, {17u, 13u}, {320u, 1u}}) {
    auto resized = resize_triangle(flat, w, h);
    ASSERT_TRUE(resized);
    ASSERT_EQ(resized->pixels.size(), std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < resized->pixels.size(); i += 4) {
      ASSERT_EQ(resized->pixels[i], 10);
      ASSERT_EQ(resized->pixels[i + 1], 200);
    }
  }

  // Halving a black and white column pattern averages it to grey.
  RgbaImage stripes{8, 2, {}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 8; ++x) {
      std::uint8_t v = x % 2 ? 255 : 0;
      stripes.pixels.insert(stripes.pixels.end(), {v, v, v, 255});
    }
  }
  auto half = resize_triangle(stripes, 4, 1);
  ASSERT_TRUE(half);
  // Leaves out the first and last pixel. Inside, weights of 3/4 and 1/4 on two pixels to each side
  // give 255 x (0.75 + 0.25) / 2 = 127.5. At the left edge one outer pixel is missing, which gives
  // 255 x 0.75 / 1.75 = 109, outside the tolerance.
  for (std::size_t i = 4; i + 4 < half->pixels.size(); i += 4) {
    EXPECT_NEAR(half->pixels[i], 128, 8);
  }

  EXPECT_FALSE(resize_triangle(image, 0, 5));
  // 2^20 x 2^20 x 4 is 4 TiB, so the size asked for is held to a limit as well.
  EXPECT_FALSE(resize_triangle(image, 1u << 20, 1u << 20));
}

}  // namespace

namespace {

// The peak resident memory that fn added, in MiB (the kernel's high-water
// mark is reset first).
long peak_mib_of(const std::function<void()>& fn) {
  // Writing 5 resets the high-water mark to the present resident size. The temporary stream is
  // destroyed at the end of the statement, so the write has reached the kernel before the first
  // reading.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = tavik::hostile_images::self_status_kib("VmRSS");
  fn();
  // Counts memory that fn has already freed, but not heap pages that were resident before. The
  // division drops fractions, so 16.9 MiB counts as 16.
  return (tavik::hostile_images::self_status_kib("VmHWM") - before) / 1024;
}

}  // namespace

TEST(HostileImages, DecodingStaysWithinItsBoundAndRefusesMissingData) {
  using namespace tavik::hostile_images;
  // 11585 x 11585 x 4 = 536,848,900 bytes, just below 536,870,912; a side of 11586 would exceed
  // it.
  const std::uint32_t side = 11585;  // the largest square whose pixels alone fit the old bound
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::function<std::expected<RgbaImage, ImageError>(std::span<const std::uint8_t>)> decode;
    bool decodes;
    long max_peak_mib;
  };
  // The files are built here, outside the measured call. 8000 squared needs 256 MB and would fit
  // the limit, so it must be refused for its missing rows, and before the pixels are allocated.
  // The one case that decodes is allowed 16 MiB for its pixels (2048 x 2048 x 4) and 24 for the
  // decoder's work.
  const Case cases[] = {
      {"PNG claiming 11585 squared with no data", png_claiming(side, side), decode_png, false, 16},
      {"PNG claiming 8000 squared with four rows", png_claiming(8000, 8000, 4), decode_png, false,
       16},
      {"TIFF bomb of 11585 squared", tiff_bomb(side, side), decode_tiff, false, 16},
      {"TIFF of 11585 squared without strip data", tiff_without_data(side, side), decode_tiff,
       false, 16},
      {"TIFF whose strip holds half its rows", tiff_with_short_strip(64, 64), decode_tiff, false,
       16},
      {"TIFF bomb within the bound", tiff_bomb(2048, 2048), decode_tiff, true, 16 + 24},
      // Its pixels alone fit, but its row buffers and its thumbnail's working
      // copies would take several times their size: refused before any of it.
      {"PNG of one row of 20,000,000 pixels in 19.5 KB", png_of_black(20'000'000, 1), decode_png,
       false, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the measured function so that the result outlives it; the optional is empty
    // until the decoder has run.
    std::optional<std::expected<RgbaImage, ImageError>> decoded;
    const auto start = std::chrono::steady_clock::now();
    const long peak = peak_mib_of([&] { decoded = c.decode(c.bytes); });
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(peak, c.max_peak_mib);
    EXPECT_LT(seconds, 2.0);
    // Has to stop the test, since the pixels read below exist only after a successful decode.
    ASSERT_EQ(decoded->has_value(), c.decodes)
        << (decoded->has_value() ? "decoded" : decoded->error().message);
    if (c.decodes) {
      // The size belongs to the one case that decodes; a further decoding case of another size
      // would need its own figure.
      EXPECT_EQ((*decoded)->pixels.size(), std::size_t{2048} * 2048 * 4);
      EXPECT_EQ((*decoded)->pixels[0], 0);
      EXPECT_EQ((*decoded)->pixels[3], 255);
    }
  }
  // Refused as too large, in the words of any image over the limit.
  EXPECT_EQ(decode_png(png_of_black(20'000'000, 1)).error().message,
            "image of 20000000x1 pixels exceeds the decoding memory limit of 536870912 bytes");
  // The bound counts the decoder's own memory too: pixels alone of exactly
  // the limit no longer fit.
  EXPECT_TRUE(check_decode_budget(8192, 8192, 1 << 20));
  // The pixels take exactly 512 MiB here, so a single byte of decoder memory tips it over. In the
  // next line a picture of 4 bytes is refused for the decoder's share alone.
  EXPECT_FALSE(check_decode_budget(16384, 8192, 1));
  EXPECT_FALSE(check_decode_budget(1, 1, kMaxImageBytes + 1));
}
