#include <png.h>

#include <cstring>
#include <new>

#include "imaging/image.h"

namespace tavik::imaging {
namespace {

// libpng reports errors by longjmp, so everything between setjmp and the
// libpng calls below uses plain data only; C++ objects live in the callers.
struct PngContext {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t offset = 0;
  std::vector<std::uint8_t>* out = nullptr;
  // Empty until on_error fills it; png_error_of uses its fallback text in that case.
  char error[256] = "";
};

// libpng requires that this does not return. The message is copied into the context before the
// jump, cut to 255 characters if longer.
void on_error(png_structp png, png_const_charp message) {
  auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(context->error, sizeof context->error, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep target, png_size_t length) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  // `offset` never passes `size`, so the subtraction cannot wrap, whereas adding `length` to
  // `offset` could.
  if (context->size - context->offset < length) png_error(png, "unexpected end of PNG data");
  std::memcpy(target, context->data + context->offset, length);
  context->offset += length;
}

void write_bytes(png_structp png, png_bytep source, png_size_t length) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  // The flag carries the failure out of the catch block, so that png_error jumps only after the
  // exception has been fully handled. An exception must not travel through libpng's C frames
  // either.
  bool stored = true;
  try {
    context->out->insert(context->out->end(), source, source + length);
  } catch (const std::bad_alloc&) {
    stored = false;
  }
  if (!stored) png_error(png, "out of memory while encoding PNG");
}

void flush_bytes(png_structp) {}

// Reads the header up to the first image data.
bool read_header(PngContext* c, png_uint_32* width, png_uint_32* height) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  png_set_read_fn(c->png, c, read_bytes);
  // Any size the format allows; memory is bounded by the caller instead.
  png_set_user_limits(c->png, 0x7fffffff, 0x7fffffff);
  png_read_info(c->png, c->info);
  png_get_IHDR(c->png, c->info, width, height, nullptr, nullptr, nullptr, nullptr, nullptr);
  return true;
}

// Sets up the conversion to 8-bit RGBA; this allocates row buffers, so the
// caller checks the size first. Answers the number of interlace passes, 0 on
// failure.
int start_rgba_rows(PngContext* c) {
  if (setjmp(png_jmpbuf(c->png))) return 0;
  int bit_depth = png_get_bit_depth(c->png, c->info);
  int color_type = png_get_color_type(c->png, c->info);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(c->png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(c->png);
  // Transparency stored apart from the pixels becomes a real alpha channel here; the opaque filler
  // added below then applies only to images that still have none.
  if (png_get_valid(c->png, c->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(c->png);
  if (bit_depth == 16) png_set_scale_16(c->png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(c->png);
  }
  png_set_add_alpha(c->png, 0xff, PNG_FILLER_AFTER);
  // Must come before png_read_update_info. The answer is 1 for a plain image and 7 for an
  // interlaced one, so 0 is free to mean failure.
  int passes = png_set_interlace_handling(c->png);
  // Puts the conversions into effect, so that png_get_rowbytes reports the size of a converted
  // row, which decode_png checks.
  png_read_update_info(c->png, c->info);
  return passes;
}

// One row of the current pass into row (rows of an interlaced image that the
// pass skips are left as they are).
bool read_row(PngContext* c, png_bytep row) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  png_read_row(c->png, row, nullptr);
  return true;
}

bool read_end(PngContext* c) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  png_read_end(c->png, nullptr);
  return true;
}

bool write_image(PngContext* c, std::uint32_t width, std::uint32_t height, png_bytepp rows) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  png_set_write_fn(c->png, c, write_bytes, flush_bytes);
  png_set_user_limits(c->png, 0x7fffffff, 0x7fffffff);
  png_set_IHDR(c->png, c->info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Lets libpng choose among all the filter types for each row.
  png_set_filter(c->png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_compression_level(c->png, 2);
  png_write_info(c->png, c->info);
  png_write_image(c->png, rows);
  png_write_end(c->png, nullptr);
  return true;
}

ImageError png_error_of(const PngContext& c, const char* fallback) {
  return ImageError{c.error[0] ? c.error : fallback};
}

}  // namespace

std::expected<RgbaImage, ImageError> decode_png(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    return std::unexpected(ImageError{"the data is not a PNG image"});
  }
  PngContext c;
  c.data = bytes.data();
  c.size = bytes.size();
  c.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c, on_error, on_warning);
  if (!c.png) return std::unexpected(ImageError{"could not set up the PNG decoder"});
  c.info = png_create_info_struct(c.png);
  struct Cleanup {
    PngContext& c;
    ~Cleanup() { png_destroy_read_struct(&c.png, c.info ? &c.info : nullptr, nullptr); }
  } cleanup{c};
  if (!c.info) return std::unexpected(ImageError{"could not set up the PNG decoder"});

  png_uint_32 width = 0, height = 0;
  if (!read_header(&c, &width, &height)) return std::unexpected(png_error_of(c, "bad PNG header"));
  // libpng keeps two rows of at most 8 bytes a pixel, plus its inflate state.
  const std::uint64_t working = 2 * (std::uint64_t{width} * 8 + 64) + kCodecStateBytes;
  if (auto budget =
          check_decode_budget(width, height, image_road_working_bytes(width, height, working));
      !budget) {
    return std::unexpected(budget.error());
  }
  const int passes = start_rgba_rows(&c);
  if (passes == 0) return std::unexpected(png_error_of(c, "bad PNG header"));
  const std::size_t stride = std::size_t{width} * 4;
  if (png_get_rowbytes(c.png, c.info) != stride) {
    return std::unexpected(ImageError{"unsupported PNG pixel layout"});
  }
  RgbaImage image;
  try {
    // Address space for the whole image; memory only for the rows read.
    image.pixels.reserve(stride * height);
  } catch (const std::bad_alloc&) {
    return std::unexpected(ImageError{"out of memory while decoding PNG"});
  }
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      const std::size_t end = (std::size_t{y} + 1) * stride;
      if (image.pixels.size() < end) image.pixels.resize(end);
      if (!read_row(&c, image.pixels.data() + std::size_t{y} * stride)) {
        return std::unexpected(png_error_of(c, "bad PNG data"));
      }
    }
  }
  if (!read_end(&c)) return std::unexpected(png_error_of(c, "bad PNG data"));
  image.width = width;
  image.height = height;
  return image;
}

std::expected<std::vector<std::uint8_t>, ImageError> encode_png(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * 4) {
    return std::unexpected(ImageError{"invalid image dimensions for PNG encoding"});
  }
  if (auto budget = check_decode_budget(image.width, image.height,
                                        png_encode_working_bytes(image.width, image.height));
      !budget) {
    return std::unexpected(budget.error());
  }
  std::vector<std::uint8_t> out;
  PngContext c;
  c.out = &out;
  c.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &c, on_error, on_warning);
  if (!c.png) return std::unexpected(ImageError{"could not set up the PNG encoder"});
  c.info = png_create_info_struct(c.png);
  struct Cleanup {
    PngContext& c;
    ~Cleanup() { png_destroy_write_struct(&c.png, c.info ? &c.info : nullptr); }
  } cleanup{c};
  if (!c.info) return std::unexpected(ImageError{"could not set up the PNG encoder"});
  std::vector<png_bytep> rows;
  try {
    rows.resize(image.height);
    out.reserve(image.pixels.size() / 4);
  } catch (const std::bad_alloc&) {
    return std::unexpected(ImageError{"out of memory while encoding PNG"});
  }
  for (std::uint32_t y = 0; y < image.height; ++y) {
    rows[y] = const_cast<png_bytep>(image.pixels.data()) + std::size_t{y} * image.width * 4;
  }
  if (!write_image(&c, image.width, image.height, rows.data())) {
    return std::unexpected(png_error_of(c, "PNG encoding failed"));
  }
  return out;
}

}  // namespace tavik::imaging
