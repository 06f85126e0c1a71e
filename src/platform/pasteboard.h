// The system pasteboard (clipboard) as the portable logic sees it.
//
// Forms are named by the logical identifiers below. An implementation maps its
// own names onto them (on X11: UTF8_STRING -> kPlainText, text/html -> kHtml,
// text/rtf -> kRtf, image/png -> kPng, image/tiff -> kTiff, text/uri-list ->
// kFileUrl) and lists every other name it sees unchanged, so the marker rules
// can see them (x-kde-passwordManagerHint is listed as itself).
//
// Every method may be called from any thread, concurrently: the monitor thread
// polls, capture threads read, the main thread writes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

namespace pasteboard_type {
inline constexpr std::string_view kPlainText = "public.utf8-plain-text";
inline constexpr std::string_view kHtml = "public.html";
inline constexpr std::string_view kRtf = "public.rtf";
inline constexpr std::string_view kPng = "public.png";
inline constexpr std::string_view kTiff = "public.tiff";
inline constexpr std::string_view kFileUrl = "public.file-url";
// Markers: a copy that lists one of these (ASCII case-insensitively) is
// concealed or transient and is never read.
inline constexpr std::string_view kConcealed = "org.nspasteboard.ConcealedType";
inline constexpr std::string_view kTransient = "org.nspasteboard.TransientType";
inline constexpr std::string_view kPasswordManagerHint = "x-kde-passwordManagerHint";
}  // namespace pasteboard_type

// One form of a pasteboard write.
struct PasteboardOffer {
  std::string type;                 // a logical identifier (kPlainText, kHtml, kRtf, kPng, kTiff)
  std::vector<std::uint8_t> bytes;  // text forms as UTF-8 without terminator
};

// A write that did not complete. `touched` tells whether the pasteboard was
// already changed (cleared or partly written); `change_count` is the change
// count after the failed write (meaningful only when touched).
struct PasteboardWriteFailure {
  bool touched = false;
  std::uint32_t change_count = 0;
};

// Keeps a change subscription alive; destroying it guarantees that the
// callback is not running and will not be called again.
class ChangeSubscription {
 public:
  virtual ~ChangeSubscription() = default;
};

// Why a bounded read gave nothing.
enum class ReadStop {
  Unavailable,  // the form is not offered or cannot be read
  TooLarge,     // the data passed the read's byte ceiling
  TimedOut,     // the owner did not answer before the read's deadline
  Cancelled,    // the reader was told to stop
};

// What bounds a reading as a whole.
struct ReadBounds {
  std::chrono::steady_clock::time_point deadline;
  const std::atomic<bool>* cancelled = nullptr;  // looked at while waiting
};

// One look at the pasteboard's content: the offered forms are listed once,
// when it begins, and each read has a byte ceiling of its own.
class PasteboardReading {
 public:
  virtual ~PasteboardReading() = default;
  // The forms offered when the reading began (as Pasteboard::types lists them).
  virtual const std::vector<std::string>& types() const = 0;
  virtual std::expected<std::string, ReadStop> read_string(std::string_view type,
                                                           std::size_t max_bytes) = 0;
  virtual std::expected<std::vector<std::uint8_t>, ReadStop> read_data(std::string_view type,
                                                                       std::size_t max_bytes) = 0;
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  // The pasteboard's change count, low 32 bits. It grows with every change of
  // the pasteboard, this program's own writes included, and after a write reads
  // back as the value that the write reported.
  virtual std::uint32_t change_count() = 0;

  // The forms currently offered, in the pasteboard's order (empty when none).
  virtual std::vector<std::string> types() = 0;

  // A form's text or bytes; nullopt when that form cannot be read.
  virtual std::optional<std::string> read_string(std::string_view type) = 0;
  virtual std::optional<std::vector<std::uint8_t>> read_data(std::string_view type) = 0;

  // Begins a reading within the bounds; fails when the forms cannot be listed
  // in time (an empty pasteboard gives a reading without forms).
  virtual std::expected<std::unique_ptr<PasteboardReading>, ReadStop> begin_reading(
      const ReadBounds& bounds) = 0;

  // Replaces the whole pasteboard content with the given forms, in order, and
  // returns the change count after the write.
  virtual std::expected<std::uint32_t, PasteboardWriteFailure> write(
      const std::vector<PasteboardOffer>& offers) = 0;

  // Calls `on_change` (from any thread) soon after the pasteboard may have
  // changed, so that a poller can look early. Spurious calls are fine. Returns
  // nullptr when the platform cannot signal changes; polling alone then sees them.
  virtual std::unique_ptr<ChangeSubscription> subscribe_changes(
      std::function<void()> on_change) = 0;
};

}  // namespace tavik::platform
