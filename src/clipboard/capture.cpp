/*
 * Turns one clipboard change into a history item, or into a reason for skipping it, in two stages.
 * read_capture takes the text with its rich forms, or else the image bytes, while no settings lock
 * is held, and checks the clipboard's sequence number before and after so that the content belongs
 * to the change that was announced. store_capture then reads the settings afresh, applies the
 * exact limits and hands the item to the history writer. A skip travels as a CaptureSkipReason and
 * a real failure as a ClipboardCaptureError. The rest builds thumbnails and writes image files
 * through a temporary file and a rename.
 */
#include "clipboard/capture.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>

#include "clipboard/history_write.h"
#include "common/blake3.h"
#include "common/text.h"
#include "common/time.h"
#include "config/durable_file.h"
#include "config/retention_limits.h"
#include "config/text.h"

namespace tavik::clipboard {
namespace {

namespace type = platform::pasteboard_type;

// Holds the re-encoded PNG beside the pixels it came from, so that store_image can check the size
// of the one and build the thumbnail from the other without decoding twice.
struct DecodedImage {
  std::vector<std::uint8_t> normalized;
  imaging::RgbaImage pixels;
};

// Image bytes decoded once and normalised; the pixels also serve the thumbnail.
std::expected<DecodedImage, CaptureSkipReason> decode_image(std::span<const std::uint8_t> png) {
  auto pixels = imaging::decode_png(png);
  if (!pixels) return std::unexpected(CaptureSkipReason::UnreadableImage);
  auto normalized = imaging::encode_png(*pixels);
  if (!normalized) return std::unexpected(CaptureSkipReason::UnreadableImage);
  return DecodedImage{std::move(*normalized), std::move(*pixels)};
}

// A read that was abandoned skips the capture with its reason; an oversized
// one with the reason of the limit it passed.
CaptureSkipReason skip_for(platform::ReadStop stop, CaptureSkipReason too_large) {
  // The switch has no default and Unavailable leaves it by break, so a value outside the listed
  // ones also ends as NothingCapturable.
  switch (stop) {
    case platform::ReadStop::TooLarge:
      return too_large;
    case platform::ReadStop::TimedOut:
      return CaptureSkipReason::ReadTimedOut;
    case platform::ReadStop::Cancelled:
      return CaptureSkipReason::Cancelled;
    case platform::ReadStop::Unavailable:
      break;
  }
  return CaptureSkipReason::NothingCapturable;
}

// Tells a read that ended early from one that merely found nothing or too much: read_text drops a
// rich form that is unavailable or too large, but gives up the whole capture when this returns
// true.
bool abandoned(platform::ReadStop stop) {
  return stop == platform::ReadStop::TimedOut || stop == platform::ReadStop::Cancelled;
}

// The pasteboard's image as PNG bytes, not yet decoded.
std::expected<std::vector<std::uint8_t>, CaptureSkipReason> read_image_bytes(
    ClipboardReading& reading, std::size_t max_bytes) {
  // Either form is enough, because read_png_bytes hands back PNG whichever of the two is offered.
  // Checking first means that nothing is requested when neither is there.
  if (!reading.type_available(type::kPng) && !reading.type_available(type::kTiff)) {
    return std::unexpected(CaptureSkipReason::NothingCapturable);
  }
  auto png = reading.read_png_bytes(max_bytes);
  if (!png) return std::unexpected(skip_for(png.error(), CaptureSkipReason::ImageTooLarge));
  return std::move(*png);
}

// The ceiling of a read: a limit from the settings, kept within memory.
std::size_t ceiling(std::uint64_t limit) {
  // Where size_t has 64 bits the value passes unchanged. Where it has 32, a limit of 5,000,000,000
  // becomes 4,294,967,295 instead of wrapping round to 705,032,704.
  return static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX));
}

// The limits that bound the reads, from the settings as they were when the
// capture began.
struct ReadLimits {
  std::size_t text_bytes;  // at most four bytes a character
  // Applied to HTML and RTF one at a time. Their sum is checked later, in store_text.
  std::size_t rich_text_bytes;
  std::size_t image_bytes;
};

// Plain text is required and the rich forms are extras. A failed plain read ends the capture,
// while an HTML or RTF form that is unavailable is simply left out. The two over-ceiling flags
// record that a form existed but was too large, which store_text needs to know and cannot tell
// from an empty optional.
std::expected<CapturedText, CaptureStop> read_text(ClipboardReading& reading,
                                                   const ReadLimits& limits) {
  CapturedText content;
  auto text = reading.read_string(type::kPlainText, limits.text_bytes);
  if (!text) {
    // read_content calls this after the type was reported as available, so text that cannot be had
    // now is an error and not a skip.
    if (text.error() == platform::ReadStop::Unavailable) {
      return std::unexpected(ClipboardCaptureError::from_clipboard(
          ClipboardError::format_unavailable(std::string(type::kPlainText))));
    }
    return std::unexpected(skip_for(text.error(), CaptureSkipReason::TextTooLong));
  }
  content.text = std::move(*text);
  // Trimming serves the test alone; the text is stored with its white space. Text of nothing but
  // blanks ends the capture here, even if the clipboard also offers an image.
  if (trim_white_space(content.text).empty()) return std::unexpected(CaptureSkipReason::EmptyText);

  if (reading.type_available(type::kHtml)) {
    auto html = reading.read_string(type::kHtml, limits.rich_text_bytes);
    if (html) {
      content.html = std::move(*html);
    } else if (html.error() == platform::ReadStop::TooLarge) {
      content.html_over_ceiling = true;
    } else if (abandoned(html.error())) {
      // The TextTooLong argument is a mere filler here: abandoned() lets through TimedOut and
      // Cancelled, and skip_for uses that argument for TooLarge alone.
      return std::unexpected(skip_for(html.error(), CaptureSkipReason::TextTooLong));
    }
  }
  if (reading.type_available(type::kRtf)) {
    auto rtf = reading.read_data(type::kRtf, limits.rich_text_bytes);
    if (rtf) {
      std::string bytes(rtf->begin(), rtf->end());
      // RTF arrives as raw bytes but is kept as a string, so bytes that are not valid UTF-8 are
      // dropped. No flag is set for that, and HTML is then judged as if no RTF had been offered.
      if (config::is_valid_utf8(bytes)) content.rtf = std::move(bytes);
    } else if (rtf.error() == platform::ReadStop::TooLarge) {
      content.rtf_over_ceiling = true;
    } else if (abandoned(rtf.error())) {
      return std::unexpected(skip_for(rtf.error(), CaptureSkipReason::TextTooLong));
    }
  }
  return content;
}

// What the store stage takes of the settings, copied under the read lock.
struct StoreRules {
  bool excluded = false;
  std::uint32_t max_text_chars = 0;
  std::uint64_t max_rich_text_bytes = 0;
  std::uint64_t max_single_image_bytes = 0;
  retention::RetentionLimits limits{};
};

// Copies plain values out while the read guard lives, so that decoding and store writes run
// without the settings lock. The values are listed in the order of the fields of StoreRules and
// must be kept so.
StoreRules store_rules(const config::SharedConfig& shared, const ClipboardUpdate& update) {
  auto config = shared.read();
  return {update.source_app && config->excludes_app(*update.source_app), config->max_text_chars,
          config->max_rich_text_bytes, config->max_single_image_bytes,
          config::retention_limits(*config)};
}

std::expected<ClipboardCaptureOutcome, ClipboardCaptureError> store_text(
    store::SharedStore& shared, const StoreRules& rules, CapturedText content, CaptureClock& clock,
    const ClipboardUpdate& update, const StoreRetry& retry) {
  // The read allowed four bytes a character, so the exact count is due here. With a limit of
  // 1,000, a text of 2,000 two-byte characters passes the read at 4,000 bytes and is refused at
  // this point.
  if (config::count_scalar_values(content.text) > rules.max_text_chars) {
    return CaptureSkipReason::TextTooLong;
  }
  auto& html = content.html;
  auto& rtf = content.rtf;
  std::uint64_t html_bytes = html ? html->size() : 0;
  // With RTF in play the two forms stand or fall together. For a limit of 100 bytes, HTML of 60
  // and RTF of 50 make 110 and both go, while the same HTML without RTF stays. The plain text is
  // stored in either case.
  if (rtf || content.rtf_over_ceiling) {
    // The order of the tests matters: rtf is dereferenced last, once neither form is over its
    // ceiling, and the outer condition then guarantees that it holds a value.
    if (content.rtf_over_ceiling || content.html_over_ceiling ||
        html_bytes + rtf->size() > rules.max_rich_text_bytes) {
      html.reset();
      rtf.reset();
    }
  } else if (content.html_over_ceiling || html_bytes > rules.max_rich_text_bytes) {
    html.reset();
  }
  auto stored = write_text_item(
      shared,
      {std::move(content.text), std::move(html), std::move(rtf), update.source_app, clock.now_ms()},
      rules.limits, retry);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return ClipboardCaptureOutcome(std::move(*stored));
}

// Decodes and re-encodes before the size check, so the limit applies to the PNG that would be
// stored. With a limit of 5,000,000 bytes, an image read at 4,900,000 that re-encodes to 5,200,000
// is skipped as too large.
std::expected<ClipboardCaptureOutcome, ClipboardCaptureError> store_image(
    store::SharedStore& shared, const StoreRules& rules, CapturedImage content, CaptureClock& clock,
    const ClipboardUpdate& update, const StoreRetry& retry) {
  auto decoded = decode_image(content.png);
  // Returned as a value, not through std::unexpected: an unreadable image is a skipped capture,
  // not a failure of the store.
  if (!decoded) return decoded.error();
  // The bytes as read are no longer needed; letting them go here keeps them from adding to the
  // memory held by the pixels and the new PNG.
  content.png = {};
  if (decoded->normalized.size() > rules.max_single_image_bytes) {
    return CaptureSkipReason::ImageTooLarge;
  }
  const std::uint32_t width = decoded->pixels.width, height = decoded->pixels.height;
  // Shared ownership lets the thumbnail callback keep the pixels alive after this function's
  // locals, and copying the callback does not copy the image.
  auto pixels = std::make_shared<imaging::RgbaImage>(std::move(decoded->pixels));
  ImageForHistory image{{std::move(decoded->normalized), width, height},
                        [pixels] { return thumbnail_webp(*pixels); },
                        update.source_app,
                        clock.now_ms()};
  // Leaves the callback as the owner of the pixels, so they are freed along with it and not held
  // until this function returns.
  pixels.reset();
  auto stored = write_image_item(shared, std::move(image), rules.limits, retry);
  if (!stored) return std::unexpected(std::move(stored.error().error));
  return ClipboardCaptureOutcome(std::move(*stored));
}

// Reads what the change offers, with no lock held: the forms once, then the
// text with its rich forms, or else the image's bytes.
std::expected<std::variant<CapturedText, CapturedImage>, CaptureStop> read_content(
    PasteboardAccess& platform, const ReadLimits& limits, const std::atomic<bool>* cancelled) {
  using Content = std::variant<CapturedText, CapturedImage>;
  // One deadline is fixed here for the whole reading, so text, HTML and RTF share the time instead
  // of each getting a fresh allowance. The steady clock keeps it unaffected by changes to the
  // system time.
  auto reading =
      platform.begin_reading({std::chrono::steady_clock::now() + kCaptureReadDeadline, cancelled});
  if (!reading) {
    return std::unexpected(
        CaptureStop(skip_for(reading.error(), CaptureSkipReason::NothingCapturable)));
  }
  // Text wins over an image when both are offered, and there is no falling back: if the text is
  // skipped or fails, the image is not tried.
  if (reading->type_available(type::kPlainText)) {
    auto text = read_text(*reading, limits);
    if (!text) return std::unexpected(std::move(text.error()));
    return Content(std::move(*text));
  }
  auto image = read_image_bytes(*reading, limits.image_bytes);
  if (!image) return std::unexpected(CaptureStop(image.error()));
  return Content(CapturedImage{std::move(*image)});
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
  // Only the message is kept, so callers can tell the kind of error but not the store's own
  // details.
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
      // File names are arbitrary bytes on Linux, so paths are converted to valid UTF-8 before they
      // enter the message.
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

// True for the kinds that arise while an image is processed or its files are written. A folder
// that atomic_write cannot create is reported as a Store error and so gives false.
bool ClipboardCaptureError::is_image_save_failure() const {
  return kind_ == Kind::Image || kind_ == Kind::Write || kind_ == Kind::Replace;
}

// Does the same work as decode_image but passes on the decoder's or encoder's own error, where a
// capture reduces it to UnreadableImage.
std::expected<NormalizedPng, imaging::ImageError> normalize_png_bytes(
    std::span<const std::uint8_t> bytes) {
  auto pixels = imaging::decode_png(bytes);
  if (!pixels) return std::unexpected(pixels.error());
  auto png = imaging::encode_png(*pixels);
  if (!png) return std::unexpected(png.error());
  return NormalizedPng{std::move(*png), pixels->width, pixels->height};
}

// Reads the image on request, apart from the capture path: it has the same deadline, but no cancel
// flag, no size limit from the settings and no check of the sequence number.
std::expected<NormalizedPng, CaptureSkipReason> read_clipboard_image(PasteboardAccess& platform) {
  auto reading =
      platform.begin_reading({std::chrono::steady_clock::now() + kCaptureReadDeadline, nullptr});
  if (!reading) {
    return std::unexpected(skip_for(reading.error(), CaptureSkipReason::NothingCapturable));
  }
  auto png = read_image_bytes(*reading, SIZE_MAX);
  if (!png) return std::unexpected(png.error());
  auto decoded = decode_image(*png);
  if (!decoded) return std::unexpected(decoded.error());
  return NormalizedPng{std::move(decoded->normalized), decoded->pixels.width,
                       decoded->pixels.height};
}

std::filesystem::path original_image_path(const store::Store& store, std::string_view hash) {
  // The hash is used unchanged as the file's stem, so it has to be a plain name. The thumbnail
  // uses the same stem in its own folder.
  return store.paths().images_dir / (std::string(hash) + ".png");
}

std::filesystem::path thumb_image_path(const store::Store& store, std::string_view hash) {
  return store.paths().thumbs_dir / (std::string(hash) + ".webp");
}

std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height) {
  return imaging::fit_within(width, height, imaging::kThumbnailEdge);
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

// The callback holds a view of the PNG, not a copy: the caller's bytes must outlive every call to
// it. Decoding waits until the callback runs.
ThumbnailMaker thumbnail_from_png(std::span<const std::uint8_t> png) {
  return [png]() -> std::expected<std::vector<std::uint8_t>, ClipboardCaptureError> {
    auto pixels = imaging::decode_png(png);
    if (!pixels) return std::unexpected(ClipboardCaptureError::image(pixels.error().message));
    return thumbnail_webp(*pixels);
  };
}

std::expected<void, ClipboardCaptureError> write_image_files(std::span<const std::uint8_t> png,
                                                             const std::filesystem::path& image,
                                                             const std::filesystem::path& thumb) {
  return write_image_files(png, thumbnail_from_png(png), image, thumb);
}

std::expected<void, ClipboardCaptureError> write_image_files(std::span<const std::uint8_t> png,
                                                             const ThumbnailMaker& thumbnail,
                                                             const std::filesystem::path& image,
                                                             const std::filesystem::path& thumb) {
  // The original goes first and the thumbnail is made after it, so a failure in the thumbnail is
  // returned with the image file already in place.
  if (auto written = atomic_write(image, png); !written) return written;
  auto webp = thumbnail();
  if (!webp) return std::unexpected(webp.error());
  return atomic_write(thumb, *webp);
}

// Readers of the target see the old content or the complete new one, because the bytes go to a
// temporary file that is renamed over the target once it is fully written.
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
  // The temporary file sits beside the target, abc.png being written as abc.tmp, so that the
  // rename stays within one folder and can replace the target in a single step.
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

// Counts the content as it was read: 10 bytes of text, 60 of HTML and 50 of RTF give 120. An image
// counts with its PNG size, not the far larger size its pixels may take.
std::size_t CaptureRead::bytes() const {
  if (const auto* image = std::get_if<CapturedImage>(&content)) return image->png.size();
  const auto& text = std::get<CapturedText>(content);
  return text.text.size() + (text.html ? text.html->size() : 0) + (text.rtf ? text.rtf->size() : 0);
}

std::expected<CaptureRead, CaptureStop> read_capture(const config::SharedConfig& shared_config,
                                                     PasteboardAccess& platform,
                                                     const ClipboardUpdate& update,
                                                     const std::atomic<bool>* cancelled) {
  // The settings that bound the reads, taken and let go at once: no read from
  // another program happens under a lock.
  ReadLimits limits{};
  {
    auto config = shared_config.read();
    if (update.source_app && config->excludes_app(*update.source_app)) {
      return std::unexpected(CaptureSkipReason::ExcludedApp);
    }
    // Widened to 64 bits before multiplying: a limit of 2,000,000,000 characters gives
    // 8,000,000,000 bytes, which would overflow 32 bits.
    limits.text_bytes = ceiling(std::uint64_t{config->max_text_chars} * 4);
    limits.rich_text_bytes = ceiling(config->max_rich_text_bytes);
    limits.image_bytes = ceiling(config->max_single_image_bytes);
  }
  // A later change is captured by its own capture.
  if (platform.clipboard_sequence_number() != update.sequence_number) {
    return std::unexpected(CaptureSkipReason::Superseded);
  }
  auto content = read_content(platform, limits, cancelled);
  if (!content) {
    // A read ended because a later change came.
    if (auto* reason = std::get_if<CaptureSkipReason>(&content.error());
        reason && *reason == CaptureSkipReason::Cancelled &&
        platform.clipboard_sequence_number() != update.sequence_number) {
      // Cancelled is kept as the reason when the sequence number has not moved, and a timeout or
      // any other stop is passed on unaltered.
      return std::unexpected(CaptureSkipReason::Superseded);
    }
    return std::unexpected(std::move(content.error()));
  }
  // All of it is in. A change that came before (a new owner, or the owner
  // gone) may have answered in place of this change's owner: the later
  // change stores what the clipboard holds. Otherwise what came is this
  // change's content and is kept, however long it takes to process and
  // whatever is copied meanwhile; the later change is captured after it.
  if (platform.clipboard_sequence_number() != update.sequence_number) {
    return std::unexpected(CaptureSkipReason::Superseded);
  }
  return CaptureRead{update, std::move(*content)};
}

std::expected<ClipboardCaptureOutcome, ClipboardCaptureError> store_capture(
    store::SharedStore& shared_store, const config::SharedConfig& shared_config,
    CaptureClock& clock, CaptureRead read, const StoreRetry& retry) {
  // The settings may have changed while the change was read.
  const StoreRules rules = store_rules(shared_config, read.update);
  if (rules.excluded) return CaptureSkipReason::ExcludedApp;
  if (auto* text = std::get_if<CapturedText>(&read.content)) {
    return store_text(shared_store, rules, std::move(*text), clock, read.update, retry);
  }
  return store_image(shared_store, rules, std::get<CapturedImage>(std::move(read.content)), clock,
                     read.update, retry);
}

std::expected<ClipboardCaptureOutcome, ClipboardCaptureError> capture_update_with_shared_state(
    store::SharedStore& shared_store, const config::SharedConfig& shared_config,
    PasteboardAccess& platform, CaptureClock& clock, const ClipboardUpdate& update,
    const std::atomic<bool>* cancelled) {
  auto read = read_capture(shared_config, platform, update, cancelled);
  if (!read) {
    // A skip becomes a normal outcome and a ClipboardCaptureError the error, so callers see a
    // failure only when something really went wrong.
    if (auto* reason = std::get_if<CaptureSkipReason>(&read.error())) return *reason;
    return std::unexpected(std::get<ClipboardCaptureError>(std::move(read.error())));
  }
  return store_capture(shared_store, shared_config, clock, std::move(*read), StoreRetry{});
}

}  // namespace tavik::clipboard
