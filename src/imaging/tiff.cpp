#include <tiffio.h>

#include <algorithm>
#include <bit>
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
  // May lie past size after a seek: a read there answers 0, and a write first grows the vector,
  // filling the gap with zeros.
  std::size_t offset = 0;
  bool failed = false;  // the reader reported an error
};

tsize_t read_proc(thandle_t handle, tdata_t buffer, tsize_t length) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (!file->data || file->offset >= file->size) return 0;
  // A read across the end is cut short: with size 100 and offset 90, a request for 20 copies 10
  // and leaves offset at 100.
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
    // Grows only when the write passes the present end, so going back to patch earlier bytes keeps
    // the length. With 8 bytes held, offset 4 and n 10, the vector becomes 14 bytes.
    if (file->out->size() < file->offset + n) file->out->resize(file->offset + n);
  } catch (const std::bad_alloc&) {
    // Reported as a short write, because an exception must not unwind through libtiff's C code.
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
  // toff_t is unsigned, so a step backwards arrives as a huge value and the sum wraps to the right
  // place: base 10 with -4 gives 6. A target just before the start stays huge and is refused by
  // the limit below.
  std::uint64_t target = base + offset;
  if (target > (std::uint64_t{1} << 40)) return static_cast<toff_t>(-1);
  file->offset = static_cast<std::size_t>(target);
  return target;
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }
// Answering 0 means that no mapping is offered, so libtiff fetches its data through read_proc.
int map_proc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmap_proc(thandle_t, tdata_t, toff_t) {}

// Answering 1 tells libtiff that the message is dealt with, so its global handler does not print
// it as well.
int note_error(TIFF*, void* file, const char*, const char*, va_list) {
  static_cast<MemoryFile*>(file)->failed = true;
  return 1;
}
int quiet_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The handle keeps the file pointer for its callbacks and error handler, so the MemoryFile must
// stay at its address until TIFFClose.
TIFF* open_memory(MemoryFile* file, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, note_error, file);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet_handler, nullptr);
  // Caps any single allocation libtiff makes, so a tag that claims an enormous size fails instead
  // of taking the memory.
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

ImageError missing_data() { return ImageError{"the TIFF image data is missing or short"}; }

// Every strip or tile lies inside the file and holds data; answers the
// largest one's size in the file.
std::expected<std::uint64_t, ImageError> stored_data_in_file(TIFF* tiff, std::uint64_t size) {
  const std::uint32_t count =
      TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  if (count == 0) return std::unexpected(missing_data());
  std::uint64_t largest = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    int error = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &error);
    const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(tiff, i, &error);
    // The offset is tested first so that size - offset cannot wrap. With size 100, offset 90 and
    // 20 bytes, 20 > 10 refuses the strip; summing offset and bytes instead could overflow.
    if (error || bytes == 0 || offset > size || bytes > size - offset) {
      return std::unexpected(missing_data());
    }
    largest = std::max(largest, bytes);
  }
  return largest;
}

// The common layout (8-bit RGB or RGBA in contiguous strips, alpha not
// premultiplied, rows top down).
bool is_plain_rgba8(TIFF* tiff) {
  std::uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, orientation = 0;
  // The photometric tag is asked for without a default, so a file that lacks it is not taken as
  // plain and goes to the RGBA reader.
  if (TIFFIsTiled(tiff) || !TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits) ||
      !TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples) ||
      !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) ||
      !TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar) ||
      !TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation)) {
    return false;
  }
  if (bits != 8 || photometric != PHOTOMETRIC_RGB || planar != PLANARCONFIG_CONTIG ||
      orientation != ORIENTATION_TOPLEFT) {
    return false;
  }
  if (samples == 4) {
    std::uint16_t count = 0;
    std::uint16_t* kinds = nullptr;
    // kinds points at memory libtiff owns, so it is not freed here. A fourth sample of another
    // kind, such as premultiplied alpha, sends the image to the RGBA reader.
    return TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count == 1 &&
           kinds[0] == EXTRASAMPLE_UNASSALPHA;
  }
  return samples == 3;
}

// Grows the pixels to hold rows [0, rows), within the space reserved.
void grow_to(RgbaImage& image, std::uint64_t rows) {
  // decode_tiff has reserved the full size, so this resize does not move the pixels. At width 100,
  // rows = 3 gives 1200 bytes; a smaller count than before changes nothing.
  const std::size_t end = static_cast<std::size_t>(rows) * image.width * 4;
  if (image.pixels.size() < end) image.pixels.resize(end);
}

// The common layout read as it is stored, row by row.
std::expected<void, ImageError> read_rgba8_scanlines(TIFF* tiff, const MemoryFile& file,
                                                     RgbaImage& image) {
  std::uint16_t samples = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  // TIFFReadScanline writes as many bytes as libtiff computes for a row, while the buffer below
  // holds width * samples; unless both agree, the read could run past the buffer.
  if (TIFFScanlineSize64(tiff) != std::uint64_t{image.width} * samples) {
    return std::unexpected(ImageError{"unsupported TIFF pixel layout"});
  }
  std::vector<std::uint8_t> row(std::size_t{image.width} * samples);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // The flag also rejects a row for which libtiff reported an error and still answered success.
    if (TIFFReadScanline(tiff, row.data(), y, 0) != 1 || file.failed) {
      return std::unexpected(ImageError{"the TIFF image cannot be decoded"});
    }
    grow_to(image, std::uint64_t{y} + 1);
    std::uint8_t* target = image.pixels.data() + std::size_t{y} * image.width * 4;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* source = row.data() + std::size_t{x} * samples;
      target[x * 4 + 0] = source[0];
      target[x * 4 + 1] = source[1];
      target[x * 4 + 2] = source[2];
      target[x * 4 + 3] = samples == 4 ? source[3] : 255;
    }
  }
  return {};
}

// TIFFRGBAImageEnd may only follow a successful Begin, which begun records. decode_tiff declares
// the reader after its TiffCloser, so this ends before the handle is closed.
struct RgbaReader {
  TIFFRGBAImage img{};
  bool begun = false;
  ~RgbaReader() {
    if (begun) TIFFRGBAImageEnd(&img);
  }
};

// Rows and columns are not swapped for the sideways orientations: LEFTBOT and RIGHTBOT merely
// count as bottom up.
bool rows_bottom_up(std::uint16_t orientation) {
  return orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT ||
         orientation == ORIENTATION_LEFTBOT || orientation == ORIENTATION_RIGHTBOT;
}

// Every other layout, through libtiff's RGBA reader, one strip or one row of
// tiles at a time straight into the pixels (its packed pixels are RGBA bytes
// on a little-endian machine).
std::expected<void, ImageError> read_rgba_bands(RgbaReader& reader, const MemoryFile& file,
                                                RgbaImage& image, std::uint32_t band) {
  TIFFRGBAImage& img = reader.img;
  const std::uint32_t height = image.height;
  // Rounds up without overflow: height 10 and band 4 give 9 / 4 + 1 = 3 bands. Both must be at
  // least 1, which decode_tiff sees to.
  const std::uint32_t bands = (height - 1) / band + 1;
  const bool flipped = rows_bottom_up(img.orientation);
  // Filled from the top of the picture down: a picture stored bottom up is
  // read from its last band.
  for (std::uint32_t i = 0; i < bands; ++i) {
    const std::uint32_t b = flipped ? bands - 1 - i : i;
    const std::uint32_t first = b * band;
    const std::uint32_t rows = std::min(band, height - first);
    // For height 10 and band 4 stored bottom up, the bands come as first 8, 4, 0 with rows 2, 4,
    // 4, and top becomes 0, 2, 6. The pixels therefore grow from the top without a gap.
    const std::uint32_t top = flipped ? height - first - rows : first;
    grow_to(image, std::uint64_t{top} + rows);
    // Counts stored rows, whereas top counts picture rows. libtiff flips the rows within a band
    // itself, following req_orientation, so only the band's place is worked out here.
    img.row_offset = static_cast<int>(first);
    img.col_offset = 0;
    auto* target =
        reinterpret_cast<std::uint32_t*>(image.pixels.data() + std::size_t{top} * image.width * 4);
    if (!TIFFRGBAImageGet(&img, target, image.width, rows) || file.failed) {
      return std::unexpected(ImageError{"the TIFF image cannot be decoded"});
    }
    // libtiff packs red into the lowest byte of the number, which on such a machine lies last in
    // memory. v is copied first because the bytes are rewritten in place.
    if constexpr (std::endian::native == std::endian::big) {
      for (std::size_t p = 0; p < std::size_t{image.width} * rows; ++p) {
        const std::uint32_t v = target[p];
        auto* bytes = reinterpret_cast<std::uint8_t*>(target + p);
        bytes[0] = static_cast<std::uint8_t>(TIFFGetR(v));
        bytes[1] = static_cast<std::uint8_t>(TIFFGetG(v));
        bytes[2] = static_cast<std::uint8_t>(TIFFGetB(v));
        bytes[3] = static_cast<std::uint8_t>(TIFFGetA(v));
      }
    }
  }
  return {};
}

}  // namespace

std::expected<RgbaImage, ImageError> decode_tiff(std::span<const std::uint8_t> bytes) {
  MemoryFile file;
  file.data = bytes.data();
  file.size = bytes.size();
  TIFF* tiff = open_memory(&file, "rm");
  if (!tiff) return std::unexpected(ImageError{"the data is not a TIFF image"});
  TiffCloser closer{tiff};
  // What the directory's reading put up with is not held against the pixels.
  file.failed = false;
  std::uint32_t width = 0, height = 0;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0) {
    return std::unexpected(ImageError{"the TIFF image has no size"});
  }
  auto stored = stored_data_in_file(tiff, bytes.size());
  if (!stored) return std::unexpected(stored.error());
  // The raw data of one strip or tile is read into a buffer of its own.
  std::uint64_t working = std::min<std::uint64_t>(*stored, bytes.size()) + kCodecStateBytes;

  RgbaImage image;
  image.width = width;
  image.height = height;
  const bool plain = is_plain_rgba8(tiff);
  RgbaReader reader;
  std::uint32_t band = 0;
  if (plain) {
    working += TIFFScanlineSize64(tiff);
  } else {
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&reader.img, tiff, 1, message)) {
      return std::unexpected(
          ImageError{std::string("the TIFF image cannot be decoded: ") + message});
    }
    reader.begun = true;
    reader.img.req_orientation = ORIENTATION_TOPLEFT;
    std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    if (TIFFIsTiled(tiff)) {
      TIFFGetField(tiff, TIFFTAG_TILELENGTH, &band);
      working += TIFFTileSize64(tiff) * planes;
    } else {
      TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &band);
      working += TIFFStripSize64(tiff) * planes;
    }
    band = std::clamp<std::uint32_t>(band, 1, height);
  }
  if (auto budget =
          check_decode_budget(width, height, image_road_working_bytes(width, height, working));
      !budget) {
    return std::unexpected(budget.error());
  }
  try {
    // Address space for the whole image; memory only for the rows read.
    image.pixels.reserve(std::size_t{width} * height * 4);
    auto read = plain ? read_rgba8_scanlines(tiff, file, image)
                      : read_rgba_bands(reader, file, image, band);
    if (!read) return std::unexpected(read.error());
  } catch (const std::bad_alloc&) {
    return std::unexpected(ImageError{"out of memory while decoding TIFF"});
  }
  return image;
}

std::expected<std::vector<std::uint8_t>, ImageError> encode_tiff(const RgbaImage& image) {
  // The row loop copies width * 4 bytes at a time without a further check, so the length must
  // match exactly: 2 x 3 pixels need 24 bytes.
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
    // The inner block closes the handle before out is returned, since closing may still write
    // through the callbacks into out and file.
    TiffCloser closer{tiff};
    // Declares the fourth sample as alpha that is not premultiplied, which is also what
    // is_plain_rgba8 looks for when the file is read back.
    std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Given 0, libtiff chooses the rows per strip from the scanline size, so the width, sample and
    // bit tags have to be set before this.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    std::vector<std::uint8_t> row(std::size_t{image.width} * 4);
    for (std::uint32_t y = 0; ok && y < image.height; ++y) {
      // libtiff takes a writable buffer and may alter it while encoding, so it gets a copy and the
      // caller's image stays as it was.
      std::memcpy(row.data(), image.pixels.data() + std::size_t{y} * row.size(), row.size());
      ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
    }
    // Called explicitly because TIFFClose returns nothing, and a failure to write the directory
    // would go unseen.
    ok = ok && TIFFWriteDirectory(tiff) == 1;
  }
  if (!ok) return std::unexpected(ImageError{"TIFF encoding failed"});
  return out;
}

}  // namespace tavik::imaging
