// Images built to hurt a decoder: headers that claim far more pixels than
// the data holds, or a little data that expands to a great many pixels.
// Shared by the decoder tests and the desktop clipboard owners.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tavik::hostile_images {

namespace detail {

inline void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void put_le(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void png_chunk(std::vector<std::uint8_t>& out, const char* type,
                      const std::vector<std::uint8_t>& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put_be32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// One row of `bytes` zero bytes in PackBits: runs of at most 128.
inline std::vector<std::uint8_t> packbits_zero_row(std::size_t bytes) {
  std::vector<std::uint8_t> out;
  while (bytes > 0) {
    const std::size_t run = bytes < 128 ? bytes : 128;
    out.push_back(static_cast<std::uint8_t>(run == 1 ? 0 : 257 - run));
    out.push_back(0);
    bytes -= run;
  }
  return out;
}

struct TiffLayout {
  std::uint32_t width = 0, height = 0, rows_per_strip = 0;
  std::uint16_t compression = 1;  // 1 none, 32773 PackBits
  std::vector<std::uint32_t> offsets, counts;
  std::vector<std::uint8_t> data;  // placed after the directory
};

// A little-endian 8-bit RGB TIFF; offsets into `data` are shifted to the
// file position where it lands, unless they lie beyond it already.
inline std::vector<std::uint8_t> tiff_file(TiffLayout t) {
  constexpr int kEntries = 10;
  const std::uint32_t ifd = 8, after_ifd = ifd + 2 + kEntries * 12 + 4;
  const std::uint32_t bits_at = after_ifd, offsets_at = bits_at + 6;
  const auto n = static_cast<std::uint32_t>(t.offsets.size());
  const std::uint32_t counts_at = offsets_at + 4 * n;
  // One strip keeps its offset and count in the directory itself.
  const std::uint32_t data_at = n == 1 ? offsets_at : counts_at + 4 * n;
  std::vector<std::uint8_t> out = {'I', 'I', 42, 0};
  put_le(out, ifd, 4);
  put_le(out, kEntries, 2);
  auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                   std::uint32_t value) {
    put_le(out, tag, 2);
    put_le(out, type, 2);
    put_le(out, count, 4);
    put_le(out, value, 4);
  };
  constexpr std::uint16_t kShort = 3, kLong = 4;
  entry(256, kLong, 1, t.width);
  entry(257, kLong, 1, t.height);
  entry(258, kShort, 3, bits_at);
  entry(259, kShort, 1, t.compression);
  entry(262, kShort, 1, 2);  // RGB
  entry(273, kLong, n, n == 1 ? t.offsets[0] + data_at : offsets_at);
  entry(277, kShort, 1, 3);
  entry(278, kLong, 1, t.rows_per_strip);
  entry(279, kLong, n, n == 1 ? t.counts[0] : counts_at);
  entry(284, kShort, 1, 1);  // contiguous
  put_le(out, 0, 4);
  for (int i = 0; i < 3; ++i) put_le(out, 8, 2);
  if (n > 1) {
    for (auto offset : t.offsets) put_le(out, offset + data_at, 4);
    for (auto count : t.counts) put_le(out, count, 4);
  }
  out.insert(out.end(), t.data.begin(), t.data.end());
  return out;
}

}  // namespace detail

namespace detail {

// A PNG of width x height with 8 bits a sample of this colour type, whose
// image data is `rows` rows of zeros (each a filter byte and row_bytes).
inline std::vector<std::uint8_t> png_of_zero_rows(std::uint32_t width, std::uint32_t height,
                                                  std::uint8_t colour_type, std::size_t row_bytes,
                                                  std::uint32_t rows) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put_be32(header, width);
  put_be32(header, height);
  header.insert(header.end(), {8, colour_type, 0, 0, 0});
  png_chunk(out, "IHDR", header);
  std::vector<std::uint8_t> raw(std::size_t{rows} * (row_bytes + 1), 0);
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(size);
  compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  packed.resize(size);
  png_chunk(out, "IDAT", packed);
  png_chunk(out, "IEND", {});
  return out;
}

}  // namespace detail

// A PNG (8-bit RGBA) whose header claims width x height, with image data
// for only `rows` rows (none at all when 0).
inline std::vector<std::uint8_t> png_claiming(std::uint32_t width, std::uint32_t height,
                                              std::uint32_t rows = 0) {
  return detail::png_of_zero_rows(width, height, 6, std::size_t{width} * 4, rows);
}

// A valid 8-bit grey PNG of width x height black pixels, every row filtered
// alike: 20,000,000 x 1 takes about 19.5 KB.
inline std::vector<std::uint8_t> png_of_black(std::uint32_t width, std::uint32_t height) {
  return detail::png_of_zero_rows(width, height, 0, width, height);
}

// A black width x height TIFF in a few kilobytes: PackBits strips of 16
// rows that all point at one shared strip.
inline std::vector<std::uint8_t> tiff_bomb(std::uint32_t width, std::uint32_t height) {
  detail::TiffLayout t{width, height, 16, 32773, {}, {}, {}};
  const auto row = detail::packbits_zero_row(std::size_t{width} * 3);
  for (int i = 0; i < 16; ++i) t.data.insert(t.data.end(), row.begin(), row.end());
  for (std::uint32_t y = 0; y < height; y += 16) {
    t.offsets.push_back(0);
    t.counts.push_back(static_cast<std::uint32_t>(t.data.size()));
  }
  return detail::tiff_file(std::move(t));
}

// A width x height uncompressed TIFF whose single strip lies beyond the end
// of the file: a header and no pixel data at all.
inline std::vector<std::uint8_t> tiff_without_data(std::uint32_t width, std::uint32_t height) {
  detail::TiffLayout t{width, height, height, 1, {1 << 20}, {width * 3 * height}, {}};
  return detail::tiff_file(std::move(t));
}

// A small valid-looking PackBits TIFF whose one strip holds fewer rows than
// the image claims.
inline std::vector<std::uint8_t> tiff_with_short_strip(std::uint32_t width, std::uint32_t height) {
  detail::TiffLayout t{width, height, height, 32773, {0}, {}, {}};
  const auto row = detail::packbits_zero_row(std::size_t{width} * 3);
  for (std::uint32_t y = 0; y < height / 2; ++y)
    t.data.insert(t.data.end(), row.begin(), row.end());
  t.counts.push_back(static_cast<std::uint32_t>(t.data.size()));
  return detail::tiff_file(std::move(t));
}

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM"), -1 when absent:
// what a decode costs is read around it.
inline long self_status_kib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

}  // namespace tavik::hostile_images
