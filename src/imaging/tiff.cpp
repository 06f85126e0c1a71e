#include <tiffio.h>

#include <cstring>
#include <mutex>
#include <new>

#include "imaging/image.h"

namespace tavik::imaging {
namespace {

// An in-memory TIFF file for libtiff's client callbacks.
struct MemoryFile {
  const std::uint8_t* data = nullptr;        // reading
  std::vector<std::uint8_t>* out = nullptr;  // writing
  std::size_t size = 0;
  std::size_t offset = 0;
};

tsize_t read_proc(thandle_t handle, tdata_t buffer, tsize_t length) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (!file->data || file->offset >= file->size) return 0;
  auto n = std::min<std::size_t>(static_cast<std::size_t>(length), file->size - file->offset);
  std::memcpy(buffer, file->data + file->offset, n);
  file->offset += n;
  return static_cast<tsize_t>(n);
}

tsize_t write_proc(thandle_t handle, tdata_t buffer, tsize_t length) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (!file->out) return 0;
  auto n = static_cast<std::size_t>(length);
  try {
    if (file->out->size() < file->offset + n) file->out->resize(file->offset + n);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::memcpy(file->out->data() + file->offset, buffer, n);
  file->offset += n;
  file->size = file->out->size();
  return length;
}

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  std::uint64_t base = whence == SEEK_CUR ? file->offset : whence == SEEK_END ? file->size : 0;
  std::uint64_t target = base + offset;
  if (target > (std::uint64_t{1} << 40)) return static_cast<toff_t>(-1);
  file->offset = static_cast<std::size_t>(target);
  return target;
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }
int map_proc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmap_proc(thandle_t, tdata_t, toff_t) {}

int quiet_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* open_memory(MemoryFile* file, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet_handler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet_handler, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxImageBytes));
  TIFF* tiff = TIFFClientOpenExt("pasteboard", mode, file, read_proc, write_proc, seek_proc,
                                 close_proc, size_proc, map_proc, unmap_proc, options);
  TIFFOpenOptionsFree(options);
  return tiff;
}

struct TiffCloser {
  TIFF* tiff;
  ~TiffCloser() {
    if (tiff) TIFFClose(tiff);
  }
};

// The common layout (8-bit RGB or RGBA in contiguous strips, alpha not
// premultiplied) read as it is stored; false for every other layout.
bool read_rgba8_scanlines(TIFF* tiff, RgbaImage& image) {
  std::uint16_t bits = 0, samples = 0, photometric = 0, planar = 0;
  if (TIFFIsTiled(tiff) || !TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits) ||
      !TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples) ||
      !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) ||
      !TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar)) {
    return false;
  }
  if (bits != 8 || photometric != PHOTOMETRIC_RGB || planar != PLANARCONFIG_CONTIG) return false;
  if (samples == 4) {
    std::uint16_t count = 0;
    std::uint16_t* kinds = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count != 1 ||
        kinds[0] != EXTRASAMPLE_UNASSALPHA) {
      return false;
    }
  } else if (samples != 3) {
    return false;
  }
  if (TIFFScanlineSize64(tiff) != std::uint64_t{image.width} * samples) return false;
  std::vector<std::uint8_t> row(std::size_t{image.width} * samples);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    if (TIFFReadScanline(tiff, row.data(), y, 0) != 1) return false;
    std::uint8_t* target = image.pixels.data() + std::size_t{y} * image.width * 4;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* source = row.data() + std::size_t{x} * samples;
      target[x * 4 + 0] = source[0];
      target[x * 4 + 1] = source[1];
      target[x * 4 + 2] = source[2];
      target[x * 4 + 3] = samples == 4 ? source[3] : 255;
    }
  }
  return true;
}

// Every other layout, through libtiff's general RGBA reader.
bool read_rgba_raster(TIFF* tiff, RgbaImage& image) {
  std::vector<std::uint32_t> raster;
  try {
    raster.resize(std::size_t{image.width} * image.height);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!TIFFSetDirectory(tiff, 0) ||
      !TIFFReadRGBAImageOriented(tiff, image.width, image.height, raster.data(),
                                 ORIENTATION_TOPLEFT, 0)) {
    return false;
  }
  for (std::size_t i = 0; i < raster.size(); ++i) {
    std::uint32_t p = raster[i];
    image.pixels[i * 4 + 0] = static_cast<std::uint8_t>(TIFFGetR(p));
    image.pixels[i * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(p));
    image.pixels[i * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(p));
    image.pixels[i * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(p));
  }
  return true;
}

}  // namespace

std::expected<RgbaImage, ImageError> decode_tiff(std::span<const std::uint8_t> bytes) {
  MemoryFile file;
  file.data = bytes.data();
  file.size = bytes.size();
  TIFF* tiff = open_memory(&file, "rm");
  if (!tiff) return std::unexpected(ImageError{"the data is not a TIFF image"});
  TiffCloser closer{tiff};
  std::uint32_t width = 0, height = 0;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0) {
    return std::unexpected(ImageError{"the TIFF image has no size"});
  }
  if (auto budget = check_image_budget(width, height); !budget) {
    return std::unexpected(budget.error());
  }
  RgbaImage image;
  image.width = width;
  image.height = height;
  try {
    image.pixels.resize(std::size_t{width} * height * 4);
  } catch (const std::bad_alloc&) {
    return std::unexpected(ImageError{"out of memory while decoding TIFF"});
  }
  if (read_rgba8_scanlines(tiff, image)) return image;
  if (!read_rgba_raster(tiff, image)) {
    return std::unexpected(ImageError{"the TIFF image cannot be decoded"});
  }
  return image;
}

std::expected<std::vector<std::uint8_t>, ImageError> encode_tiff(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * 4) {
    return std::unexpected(ImageError{"invalid image dimensions for TIFF encoding"});
  }
  std::vector<std::uint8_t> out;
  MemoryFile file;
  file.out = &out;
  TIFF* tiff = open_memory(&file, "w");
  if (!tiff) return std::unexpected(ImageError{"could not set up the TIFF encoder"});
  bool ok = true;
  {
    TiffCloser closer{tiff};
    std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    std::vector<std::uint8_t> row(std::size_t{image.width} * 4);
    for (std::uint32_t y = 0; ok && y < image.height; ++y) {
      std::memcpy(row.data(), image.pixels.data() + std::size_t{y} * row.size(), row.size());
      ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tiff) == 1;
  }
  if (!ok) return std::unexpected(ImageError{"TIFF encoding failed"});
  return out;
}

}  // namespace tavik::imaging
