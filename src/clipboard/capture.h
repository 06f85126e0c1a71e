// One capture: one pasteboard change becomes at most one history item (text
// with its HTML and RTF forms, or an image with its PNG file and WebP
// thumbnail), and the image file operations that the annotate view shares.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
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

// Writes the PNG and its lossless WebP thumbnail.
std::expected<void, ClipboardCaptureError> write_image_files(std::span<const std::uint8_t> png,
                                                             const std::filesystem::path& image,
                                                             const std::filesystem::path& thumb);
// The same, from the PNG's pixels already decoded.
std::expected<void, ClipboardCaptureError> write_image_files(std::span<const std::uint8_t> png,
                                                             const imaging::RgbaImage& pixels,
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

// The whole capture of one change. It reads what it needs from the pasteboard
// first, with no lock held (each read bounded by the settings' size limits,
// all of them by one deadline, and ended early when `cancelled` is set), and
// only then takes the settings for reading and the store for the decisions
// and the writes. A change that a later one replaced before its read was done
// is skipped as superseded.
std::expected<ClipboardCaptureOutcome, ClipboardCaptureError> capture_update_with_shared_state(
    store::SharedStore& store, const config::SharedConfig& config, PasteboardAccess& platform,
    CaptureClock& clock, const ClipboardUpdate& update,
    const std::atomic<bool>* cancelled = nullptr);

}  // namespace tavik::clipboard
