// One capture: one pasteboard change becomes at most one history item (text
// with its HTML and RTF forms, or an image with its PNG file and WebP
// thumbnail), and the image file operations that the annotate view shares.
// A capture has two stages: the read, prompt and with no lock held, while
// the change's owner still serves it; and the store, which decodes and
// normalises, writes the files and only then takes the store lock for the row
// (see history_write.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "clipboard/clipboard_error.h"
#include "clipboard/monitor.h"
#include "clipboard/pasteboard_access.h"
#include "config/shared_config.h"
#include "imaging/image.h"
#include "store/shared_store.h"
#include "store/store.h"

namespace tavik::clipboard {

enum class CaptureSkipReason {
  EmptyText,
  ExcludedApp,
  TextTooLong,
  ImageTooLarge,
  NothingCapturable,
  UnreadableImage,
  Superseded,    // a later change came before the read was done; its capture stores it
  ReadTimedOut,  // the owner did not hand over its data before the read's deadline
  Cancelled,     // the read was told to stop (the program is stopping)
};

// How long one capture may take to read what the pasteboard offers.
inline constexpr std::chrono::seconds kCaptureReadDeadline{5};

// Stored (a row inserted or refreshed) or skipped.
using ClipboardCaptureOutcome = std::variant<store::UpsertResult, CaptureSkipReason>;

class ClipboardCaptureError {
 public:
  enum class Kind {
    Store,
    Clipboard,
    Image,
    Write,
    Replace,
    Worker,  // the capture thread could not start or ended unexpectedly
  };

  static ClipboardCaptureError from_store(store::StoreError error);
  static ClipboardCaptureError from_clipboard(ClipboardError error);
  static ClipboardCaptureError image(std::string error);
  static ClipboardCaptureError write(std::filesystem::path path, std::error_code source);
  static ClipboardCaptureError replace(std::filesystem::path from, std::filesystem::path to,
                                       std::error_code source);
  static ClipboardCaptureError worker(std::string text);

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  std::string message() const;
  // Image, write and replace failures go to the log as image save failures.
  bool is_image_save_failure() const;

 private:
  static ClipboardCaptureError make(Kind kind, std::string text, std::filesystem::path path = {},
                                    std::filesystem::path to = {});

  Kind kind_ = Kind::Worker;
  std::string text_;  // the inner error's message, or the I/O error's text
  std::filesystem::path path_;
  std::filesystem::path to_;
};

struct NormalizedPng {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Decodes PNG bytes (at most 512 MiB of pixels) and encodes them again as
// 8-bit RGBA: equal pixels give equal bytes.
std::expected<NormalizedPng, imaging::ImageError> normalize_png_bytes(
    std::span<const std::uint8_t> bytes);

// The pasteboard's image as a normalised PNG.
std::expected<NormalizedPng, CaptureSkipReason> read_clipboard_image(PasteboardAccess& platform);

std::filesystem::path original_image_path(const store::Store& store, std::string_view hash);
std::filesystem::path thumb_image_path(const store::Store& store, std::string_view hash);

// The thumbnail's size: fits 320 x 320, aspect kept, at least 1 x 1.
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height);

// The lossless WebP thumbnail of an image.
std::expected<std::vector<std::uint8_t>, ClipboardCaptureError> thumbnail_webp(
    const imaging::RgbaImage& image);

// Makes an image's WebP thumbnail; asked only when the files are written.
using ThumbnailMaker =
    std::function<std::expected<std::vector<std::uint8_t>, ClipboardCaptureError>()>;

// The thumbnail made from the PNG, decoded again; `png` must outlive it.
ThumbnailMaker thumbnail_from_png(std::span<const std::uint8_t> png);

// Writes the PNG and its lossless WebP thumbnail.
std::expected<void, ClipboardCaptureError> write_image_files(std::span<const std::uint8_t> png,
                                                             const std::filesystem::path& image,
                                                             const std::filesystem::path& thumb);
// The same, the thumbnail's bytes made by `thumbnail` once the PNG is written.
std::expected<void, ClipboardCaptureError> write_image_files(std::span<const std::uint8_t> png,
                                                             const ThumbnailMaker& thumbnail,
                                                             const std::filesystem::path& image,
                                                             const std::filesystem::path& thumb);

// Writes the bytes through "<stem>.tmp" beside the path, flushed to disk
// before the rename.
std::expected<void, ClipboardCaptureError> atomic_write(const std::filesystem::path& path,
                                                        std::span<const std::uint8_t> bytes);

class CaptureClock {
 public:
  virtual ~CaptureClock() = default;
  // Milliseconds since the Unix epoch (0 before it, saturating).
  virtual std::int64_t now_ms() = 0;
};

class SystemCaptureClock : public CaptureClock {
 public:
  std::int64_t now_ms() override;
};

// What a capture read from the pasteboard, before any lock was taken.
struct CapturedText {
  std::string text;
  std::optional<std::string> html;
  std::optional<std::string> rtf;
  bool html_over_ceiling = false;
  bool rtf_over_ceiling = false;  // counts as RTF that does not fit
};
struct CapturedImage {
  std::vector<std::uint8_t> png;  // as the owner gave it (or converted from TIFF)
};
struct CaptureRead {
  ClipboardUpdate update;
  std::variant<CapturedText, CapturedImage> content;
  // About what it takes in memory.
  std::size_t bytes() const;
};

// Why a capture stored nothing: a skip, or a failure.
using CaptureStop = std::variant<CaptureSkipReason, ClipboardCaptureError>;

// The read of one change: excluded sources first, then the forms it offers
// with no lock held, each read bounded by the settings' size limits, all of
// them by one deadline, and ended early when `cancelled` is set. A change
// that a later one replaced before its read was done is skipped as
// superseded.
std::expected<CaptureRead, CaptureStop> read_capture(const config::SharedConfig& config,
                                                     PasteboardAccess& platform,
                                                     const ClipboardUpdate& update,
                                                     const std::atomic<bool>* cancelled = nullptr);

struct StoreRetry;

// The store of what was read: the settings' rules applied (from a copy of
// the settings, taken and let go at once), an image decoded, normalised and
// its files written, all with no lock held; then the row and the retention
// step under the store lock, waiting for a busy database as `retry` allows.
std::expected<ClipboardCaptureOutcome, ClipboardCaptureError> store_capture(
    store::SharedStore& store, const config::SharedConfig& config, CaptureClock& clock,
    CaptureRead read, const StoreRetry& retry);

// The whole capture of one change, read and stored at once, with one attempt
// at a busy database.
std::expected<ClipboardCaptureOutcome, ClipboardCaptureError> capture_update_with_shared_state(
    store::SharedStore& store, const config::SharedConfig& config, PasteboardAccess& platform,
    CaptureClock& clock, const ClipboardUpdate& update,
    const std::atomic<bool>* cancelled = nullptr);

}  // namespace tavik::clipboard
