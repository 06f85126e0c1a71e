#include "clipboard/capture.h"

#include <cmath>

#include "common/blake3.h"
#include "common/text.h"
#include "common/time.h"
#include "config/durable_file.h"
#include "config/retention_limits.h"
#include "config/text.h"

namespace tavik::clipboard {
namespace {

namespace type = platform::pasteboard_type;

constexpr std::uint32_t kThumbnailEdge = 320;

struct DecodedImage {
  std::vector<std::uint8_t> normalized;
  imaging::RgbaImage pixels;
};

// The pasteboard's image, decoded once and normalised; the pixels also serve
// the thumbnail.
std::expected<DecodedImage, CaptureSkipReason> read_decoded_image(PasteboardAccess& platform) {
  if (!platform.type_available(type::kPng) && !platform.type_available(type::kTiff)) {
    return std::unexpected(CaptureSkipReason::NothingCapturable);
  }
  auto png = platform.read_png_bytes();
  if (!png) return std::unexpected(CaptureSkipReason::NothingCapturable);
  auto pixels = imaging::decode_png(*png);
  if (!pixels) return std::unexpected(CaptureSkipReason::UnreadableImage);
  auto normalized = imaging::encode_png(*pixels);
  if (!normalized) return std::unexpected(CaptureSkipReason::UnreadableImage);
  return DecodedImage{std::move(*normalized), std::move(*pixels)};
}

std::expected<void, ClipboardCaptureError> write_thumbnail(const imaging::RgbaImage& image,
                                                           const std::filesystem::path& thumb) {
  auto webp = thumbnail_webp(image);
  if (!webp) return std::unexpected(webp.error());
  return atomic_write(thumb, *webp);
}

std::expected<ClipboardCaptureOutcome, ClipboardCaptureError> stored_after_retention(
    store::Store& store, const config::AppConfig& config, std::int64_t now,
    std::expected<store::UpsertResult, store::StoreError> upserted) {
  if (!upserted) return std::unexpected(ClipboardCaptureError::from_store(upserted.error()));
  auto applied = store.apply_retention(config::retention_limits(config), now);
  if (!applied) return std::unexpected(ClipboardCaptureError::from_store(applied.error()));
  return ClipboardCaptureOutcome(std::move(*upserted));
}

std::expected<ClipboardCaptureOutcome, ClipboardCaptureError> capture_text(
    store::Store& store, const config::AppConfig& config, PasteboardAccess& platform,
    std::int64_t now, const ClipboardUpdate& update) {
  auto text = platform.read_string(type::kPlainText);
  if (!text) return std::unexpected(ClipboardCaptureError::from_clipboard(text.error()));
  if (trim_white_space(*text).empty()) return CaptureSkipReason::EmptyText;
  if (config::count_scalar_values(*text) > config.max_text_chars) {
    return CaptureSkipReason::TextTooLong;
  }

  std::optional<std::string> html;
  if (platform.type_available(type::kHtml)) {
    if (auto read = platform.read_string(type::kHtml)) html = std::move(*read);
  }
  std::optional<std::string> rtf;
  if (platform.type_available(type::kRtf)) {
    if (auto read = platform.read_data(type::kRtf)) {
      std::string bytes(read->begin(), read->end());
      if (config::is_valid_utf8(bytes)) rtf = std::move(bytes);
    }
  }
  std::uint64_t html_bytes = html ? html->size() : 0;
  if (rtf) {
    if (html_bytes + rtf->size() > config.max_rich_text_bytes) {
      html.reset();
      rtf.reset();
    }
  } else if (html_bytes > config.max_rich_text_bytes) {
    html.reset();
  }

  return stored_after_retention(
      store, config, now,
      store.upsert_clipboard_text(
          {std::move(*text), std::move(html), std::move(rtf), update.source_app, now}));
}

std::expected<ClipboardCaptureOutcome, ClipboardCaptureError> capture_image(
    store::Store& store, const config::AppConfig& config, PasteboardAccess& platform,
    std::int64_t now, const ClipboardUpdate& update) {
  auto decoded = read_decoded_image(platform);
  if (!decoded) return decoded.error();
  auto& [normalized, pixels] = *decoded;
  if (normalized.size() > config.max_single_image_bytes) return CaptureSkipReason::ImageTooLarge;

  auto hash = content_hash(std::span<const std::uint8_t>(normalized));
  auto existing = store.get_clipboard_item_by_hash(hash);
  if (!existing) return std::unexpected(ClipboardCaptureError::from_store(existing.error()));

  std::filesystem::path image_path;
  std::optional<std::filesystem::path> thumbnail_path;
  if (!*existing) {
    image_path = original_image_path(store, hash);
    thumbnail_path = thumb_image_path(store, hash);
    if (auto written = write_image_files(normalized, pixels, image_path, *thumbnail_path);
        !written) {
      return std::unexpected(written.error());
    }
  } else {
    const auto& row = **existing;
    image_path =
        row.image_path ? std::filesystem::path(*row.image_path) : original_image_path(store, hash);
    if (row.thumbnail_path) thumbnail_path = std::filesystem::path(*row.thumbnail_path);
  }
  std::uint32_t width = pixels.width, height = pixels.height;
  pixels.pixels = {};
  return stored_after_retention(
      store, config, now,
      store.upsert_clipboard_image({std::move(normalized), std::move(image_path),
                                    std::move(thumbnail_path), update.source_app, now, width,
                                    height}));
}

}  // namespace

ClipboardCaptureError ClipboardCaptureError::make(Kind kind, std::string text,
                                                  std::filesystem::path path,
                                                  std::filesystem::path to) {
  ClipboardCaptureError e;
  e.kind_ = kind;
  e.text_ = std::move(text);
  e.path_ = std::move(path);
  e.to_ = std::move(to);
  return e;
}

ClipboardCaptureError ClipboardCaptureError::from_store(store::StoreError error) {
  return make(Kind::Store, error.message());
}

ClipboardCaptureError ClipboardCaptureError::from_clipboard(ClipboardError error) {
  return make(Kind::Clipboard, error.message());
}

ClipboardCaptureError ClipboardCaptureError::image(std::string error) {
  return make(Kind::Image, std::move(error));
}

ClipboardCaptureError ClipboardCaptureError::write(std::filesystem::path path,
                                                   std::error_code source) {
  return make(Kind::Write, source.message(), std::move(path));
}

ClipboardCaptureError ClipboardCaptureError::replace(std::filesystem::path from,
                                                     std::filesystem::path to,
                                                     std::error_code source) {
  return make(Kind::Replace, source.message(), std::move(from), std::move(to));
}

ClipboardCaptureError ClipboardCaptureError::worker(std::string text) {
  return make(Kind::Worker, std::move(text));
}

std::string ClipboardCaptureError::message() const {
  switch (kind_) {
    case Kind::Image:
      return "image processing failed: " + text_;
    case Kind::Write:
      return "failed to write image file " + to_valid_utf8(path_.native()) + ": " + text_;
    case Kind::Replace:
      return "failed to replace image file " + to_valid_utf8(path_.native()) + " with " +
             to_valid_utf8(to_.native()) + ": " + text_;
    case Kind::Store:
    case Kind::Clipboard:
    case Kind::Worker:
      break;
  }
  return text_;
}

bool ClipboardCaptureError::is_image_save_failure() const {
  return kind_ == Kind::Image || kind_ == Kind::Write || kind_ == Kind::Replace;
}

std::expected<NormalizedPng, imaging::ImageError> normalize_png_bytes(
    std::span<const std::uint8_t> bytes) {
  auto pixels = imaging::decode_png(bytes);
  if (!pixels) return std::unexpected(pixels.error());
  auto png = imaging::encode_png(*pixels);
  if (!png) return std::unexpected(png.error());
  return NormalizedPng{std::move(*png), pixels->width, pixels->height};
}

std::expected<NormalizedPng, CaptureSkipReason> read_clipboard_image(PasteboardAccess& platform) {
  auto decoded = read_decoded_image(platform);
  if (!decoded) return std::unexpected(decoded.error());
  return NormalizedPng{std::move(decoded->normalized), decoded->pixels.width,
                       decoded->pixels.height};
}

std::filesystem::path original_image_path(const store::Store& store, std::string_view hash) {
  return store.paths().images_dir / (std::string(hash) + ".png");
}

std::filesystem::path thumb_image_path(const store::Store& store, std::string_view hash) {
  return store.paths().thumbs_dir / (std::string(hash) + ".webp");
}

std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height) {
  if (width == kThumbnailEdge && height == kThumbnailEdge) return {width, height};
  double ratio = std::min(static_cast<double>(kThumbnailEdge) / width,
                          static_cast<double>(kThumbnailEdge) / height);
  auto scaled = [ratio](std::uint32_t edge) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(edge * ratio)));
  };
  return {scaled(width), scaled(height)};
}

std::expected<std::vector<std::uint8_t>, ClipboardCaptureError> thumbnail_webp(
    const imaging::RgbaImage& image) {
  auto [width, height] = thumbnail_size(image.width, image.height);
  auto resized = imaging::resize_triangle(image, width, height);
  if (!resized) return std::unexpected(ClipboardCaptureError::image(resized.error().message));
  auto webp = imaging::encode_webp_lossless(*resized);
  if (!webp) return std::unexpected(ClipboardCaptureError::image(webp.error().message));
  return std::move(*webp);
}

std::expected<void, ClipboardCaptureError> write_image_files(std::span<const std::uint8_t> png,
                                                             const std::filesystem::path& image,
                                                             const std::filesystem::path& thumb) {
  if (auto written = atomic_write(image, png); !written) return written;
  auto pixels = imaging::decode_png(png);
  if (!pixels) return std::unexpected(ClipboardCaptureError::image(pixels.error().message));
  return write_thumbnail(*pixels, thumb);
}

std::expected<void, ClipboardCaptureError> write_image_files(std::span<const std::uint8_t> png,
                                                             const imaging::RgbaImage& pixels,
                                                             const std::filesystem::path& image,
                                                             const std::filesystem::path& thumb) {
  if (auto written = atomic_write(image, png); !written) return written;
  return write_thumbnail(pixels, thumb);
}

std::expected<void, ClipboardCaptureError> atomic_write(const std::filesystem::path& path,
                                                        std::span<const std::uint8_t> bytes) {
  auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) {
      return std::unexpected(ClipboardCaptureError::from_store(
          store::StoreError::create_data_directory(parent, error)));
    }
  }
  auto temp = path;
  temp.replace_extension("tmp");
  if (auto written =
          config::write_file_synced(temp, std::as_bytes(bytes), config::kPrivateFileMode);
      !written) {
    return std::unexpected(ClipboardCaptureError::write(temp, written.error()));
  }
  if (auto renamed = config::rename_synced(temp, path); !renamed) {
    return std::unexpected(ClipboardCaptureError::replace(temp, path, renamed.error()));
  }
  return {};
}

std::int64_t SystemCaptureClock::now_ms() { return now_millis(); }

std::expected<ClipboardCaptureOutcome, ClipboardCaptureError> capture_update_with_shared_state(
    store::SharedStore& shared_store, const config::SharedConfig& shared_config,
    PasteboardAccess& platform, CaptureClock& clock, const ClipboardUpdate& update) {
  auto config = shared_config.read();
  auto store = shared_store.lock();
  std::int64_t now = clock.now_ms();
  if (update.source_app && config->excludes_app(*update.source_app)) {
    return CaptureSkipReason::ExcludedApp;
  }
  if (platform.type_available(type::kPlainText)) {
    return capture_text(*store, *config, platform, now, update);
  }
  return capture_image(*store, *config, platform, now, update);
}

}  // namespace tavik::clipboard
