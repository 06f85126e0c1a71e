// The vocabulary of one paste: what is written, where it goes back to, the
// operations a paste performs and the report it fills.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavik::paste {

// What called up the launcher; travels in launch requests and paste reports.
enum class LaunchTrigger { Hotkey, CtrlDoubleTap, SingleInstanceSignal, Tray, DevCommand, Shelf };
// The value's name ("Hotkey", ...), as it travels in JSON; read case-sensitively.
std::string_view to_string(LaunchTrigger trigger);
std::optional<LaunchTrigger> parse_launch_trigger(std::string_view text);

// The application a paste goes back to; only process_id is used here.
struct ForegroundTarget {
  std::int64_t hwnd = 0;
  std::uint32_t process_id = 0;
  std::uint32_t thread_id = 0;
  bool operator==(const ForegroundTarget&) const = default;
};

struct TextContent {
  std::string text;
  std::optional<std::string> html;
  std::optional<std::string> rtf;
  // Marks the write as concealed so that clipboard managers skip it.
  bool concealed = false;
  bool operator==(const TextContent&) const = default;
};
struct ImagePngContent {
  std::vector<std::uint8_t> png;
  bool operator==(const ImagePngContent&) const = default;
};
using PasteClipboardContent = std::variant<TextContent, ImagePngContent>;

// The failure of one step of a paste. `clipboard_written` tells whether the
// pasteboard was already changed, and `sequence_number` is then the change
// count after the partial write (0 when nothing was written).
struct PasteStepError {
  std::string message;
  std::optional<std::int32_t> code;
  bool clipboard_written = false;
  std::uint32_t sequence_number = 0;

  friend bool operator==(const PasteStepError&, const PasteStepError&) = default;
};

struct ForegroundRestore {
  bool attach_thread_input = false;
  bool set_foreground_window = false;
};

// The failures of the keystroke and activation primitives.
enum class PrimitiveError {
  TargetUnavailable,
  ActivationRejected,
  AccessibilityNotGranted,
  KeyboardEventFailed,
};
std::string_view message(PrimitiveError error);

enum class SpikeKind { PasteFocus };

struct SpikeLogEvent {
  SpikeKind spike = SpikeKind::PasteFocus;
  std::string step;
  bool ok = false;
  std::optional<std::int32_t> code;
  std::string message;
  bool operator==(const SpikeLogEvent&) const = default;
};

struct PasteSpikeReport {
  LaunchTrigger trigger = LaunchTrigger::DevCommand;
  std::optional<ForegroundTarget> captured_target;
  bool clipboard_set = false;
  std::optional<std::uint32_t> clipboard_sequence_number;
  bool hide_called = false;
  bool attach_thread_input = false;
  bool set_foreground_window = false;
  bool send_input = false;
  std::vector<SpikeLogEvent> events;
};

// A failed paste sequence, with everything it did.
struct PasteError {
  PasteSpikeReport report;
  static constexpr std::string_view kMessage = "paste focus spike failed";
  std::string_view message() const { return kMessage; }
};

// The operations of one paste.
class PastePlatform {
 public:
  virtual ~PastePlatform() = default;
  // The change count after the write.
  virtual std::expected<std::uint32_t, PasteStepError> set_clipboard_text(
      const TextContent& content) = 0;
  virtual std::expected<std::uint32_t, PasteStepError> set_clipboard_image_png(
      std::span<const std::uint8_t> png) = 0;
  // The same, for a caller that has made the TIFF form already; platforms
  // that do not offer it take the PNG alone.
  virtual std::expected<std::uint32_t, PasteStepError> set_clipboard_image_forms(
      std::span<const std::uint8_t> png, std::span<const std::uint8_t> /*tiff*/) {
    return set_clipboard_image_png(png);
  }
  virtual std::expected<void, PasteStepError> hide_after_selection() = 0;
  virtual std::expected<ForegroundRestore, PasteStepError> restore_foreground(
      const ForegroundTarget& target) = 0;
  virtual std::expected<void, PrimitiveError> send_paste_keystroke() = 0;
};

}  // namespace tavik::paste
